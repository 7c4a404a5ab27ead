#include "list/bulletin.h"

#include <optional>

#include "common/ascii.h"
#include "common/banner.h"
#include "common/bounded_text.h"
#include "common/caller_text.h"
#include "common/console.h"

namespace caldex {
namespace {

constexpr char kEsc = 27;
constexpr char kHorizontal = static_cast<char>(196);
constexpr std::string_view kTopLeft = "\xDA";
constexpr std::string_view kTopRight = "\xBF";
constexpr std::string_view kBottomLeft = "\xC0";
constexpr std::string_view kBottomRight = "\xD9";
constexpr std::string_view kHorizontalBar = "\xC4";
constexpr std::string_view kVertical = "\xB3";
constexpr std::string_view kLeftTee = "\xC3";
constexpr std::string_view kRightTee = "\xB4";

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeading =
    "Node Name                      From                      Rate    Time IN OUT ";
static_assert(kHeading.size() == 77);
constexpr size_t kRuleFill = 78;
static_assert(kPlainRuleSize == 1 + kRuleFill + kLineEnd.size());
static_assert(kAnsiRuleSize == 1 + kRuleFill + 1);

void PutColor(BoundedText* w, uint8_t fg, uint8_t bg) {
  char sequence[kAnsiColorMaxSize];
  w->Put(std::string_view(sequence, AnsiColor(fg, bg, sequence)));
}

// Text padded with blanks to `width` columns, none when it is longer.
void PutColumn(BoundedText* w, std::string_view text, size_t width) {
  w->Put(text);
  if (text.size() < width) w->Repeat(' ', width - text.size());
}

// A number in decimal.
FixedText<10> Decimal(unsigned value) {
  FixedText<10> digits;
  digits.PutNumber(value);
  return digits;
}

// A stored text (a caller's name or city, a logon or logoff time) as the
// bulletins show it: in capitals, without control bytes, and with every "@"
// a blank, so that no stored text can form a display code of the board, such
// as @CLS@ (which fits even a time's five bytes), which it would act on in
// the middle of the list. Entries are cleaned here as well as when TRIBBS.SYS
// and USERS.DAT are read, since a list converted from 1.x, or written by an
// older version, may hold texts that never were.
template <size_t N>
CountedString<N> ShownText(const CountedString<N>& text) {
  const CountedString<N> upper = UpperCopy(WithoutControlBytes(text));
  char shown[N] = {};
  const std::string_view view = upper.view();
  for (size_t i = 0; i < view.size(); ++i) shown[i] = view[i] == '@' ? ' ' : view[i];
  return CountedString<N>(std::string_view(shown, view.size()));
}

// The colours of an entry row's columns in the ANSI bulletin.
struct EntryColours {
  uint8_t node, name, city, rate, times;
};
constexpr EntryColours kAnsiEntryColours = {12, 15, 10, 13, 14};

// One entry row. With colours it is the ANSI bulletin's, which starts a
// blank further right, under the box; without, the plain bulletin's.
void PutEntryRow(BoundedText* w, const CallerEntry& entry,
                 const std::optional<EntryColours>& colours) {
  const EntryColours shade = colours.value_or(EntryColours{});
  const auto colour = [w, &colours](uint8_t fg) {
    if (colours) PutColor(w, fg, 0);
  };
  w->Put(colours ? "  " : " ");
  colour(shade.node);
  PutColumn(w, Decimal(entry.node).view(), 5);
  colour(shade.name);
  PutColumn(w, ShownText(entry.name).view(), 26);
  colour(shade.city);
  PutColumn(w, ShownText(entry.city).view(), 26);
  colour(shade.rate);
  PutColumn(w, entry.rate == 0 ? std::string_view("LOCAL") : Decimal(entry.rate).view(), 8);
  colour(shade.times);
  w->Put(ShownText(entry.logon).view());
  w->Put(" ");
  w->Put(ShownText(entry.logoff).view());
  w->Put(kLineEnd);
}

// A rule of the frame: `left`, 78 horizontal lines, `right`. The plain
// bulletin's are a blank, 78 dashes and a line end.
void PutRule(BoundedText* w, std::string_view left, std::string_view right) {
  w->Put(left);
  w->Repeat(kHorizontal, kRuleFill);
  w->Put(right);
}

void PutPlainRule(BoundedText* w) {
  w->Put(" ");
  w->Repeat('-', kRuleFill);
  w->Put(kLineEnd);
}

}  // namespace

size_t AnsiColor(uint8_t fg, uint8_t bg, char* out) {
  BoundedText w(out, kAnsiColorMaxSize);
  w.Repeat(kEsc, 1);
  w.Put("[");
  w.Put(bg > 7 ? "5;" : "0;");
  w.Put(fg > 7 ? "1;" : "2;");
  w.PutNumber(30u + AnsiColorNumber(fg));
  w.Put(";");
  w.PutNumber(40u + AnsiColorNumber(bg));
  w.Put("m");
  return w.size();
}

size_t RenderPlainBulletin(const CallerList& list, char* out, size_t capacity) {
  BoundedText w(out, capacity);
  w.Put(kOpeningTokens);
  w.Put(kLineEnd);
  PutPlainRule(&w);
  w.Put("  ");
  w.Put(kUpdaterTitle);
  w.Repeat(' ', 9);
  w.Put(kCreditText);
  w.Put(kLineEnd);
  PutPlainRule(&w);
  w.Put(" ");
  w.Put(kHeading);
  w.Put(kLineEnd);
  PutPlainRule(&w);
  for (size_t i = 0; i < list.count; ++i) PutEntryRow(&w, list.slots[i], std::nullopt);
  PutPlainRule(&w);
  w.Put(kClosingTokens);
  return w.size();
}

size_t RenderAnsiBulletin(const CallerList& list, char* out, size_t capacity) {
  BoundedText w(out, capacity);
  w.Put(kOpeningTokens);
  w.Put(kLineEnd);
  PutColor(&w, 11, 0);
  PutRule(&w, kTopLeft, kTopRight);

  w.Put(kVertical);
  w.Put(" ");
  PutColor(&w, 10, 0);
  w.Put(kUpdaterTitle);
  w.Repeat(' ', 9);
  PutColor(&w, 13, 0);
  w.Put(kCreditText);
  w.Put(" ");
  PutColor(&w, 11, 0);
  w.Put(kVertical);

  PutRule(&w, kLeftTee, kRightTee);

  w.Put(kVertical);
  w.Put(" ");
  PutColor(&w, 9, 0);
  w.Put(kHeading);
  PutColor(&w, 11, 0);
  w.Put(kVertical);

  PutRule(&w, kBottomLeft, kBottomRight);

  for (size_t i = 0; i < list.count; ++i) PutEntryRow(&w, list.slots[i], kAnsiEntryColours);
  PutColor(&w, 11, 0);
  PutRule(&w, kHorizontalBar, kHorizontalBar);
  PutColor(&w, 7, 0);
  w.Put(kClosingTokens);
  return w.size();
}

}  // namespace caldex
