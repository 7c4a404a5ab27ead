#include "list/bulletin.h"

#include <charconv>
#include <optional>

#include "common/ascii.h"
#include "common/banner.h"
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

// A bounded writer into a caller's buffer; what does not fit is dropped.
class BulletinWriter {
 public:
  BulletinWriter(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Put(std::string_view text) {
    for (char c : text) Repeat(c, 1);
  }
  void Repeat(char c, size_t count) {
    for (size_t i = 0; i < count && used_ < capacity_; ++i) out_[used_++] = c;
  }
  void Color(uint8_t fg, uint8_t bg) {
    char sequence[kAnsiColorMaxSize];
    Put(std::string_view(sequence, AnsiColor(fg, bg, sequence)));
  }
  // Text padded with blanks to `width` columns, none when it is longer.
  void Column(std::string_view text, size_t width) {
    Put(text);
    if (text.size() < width) Repeat(' ', width - text.size());
  }
  size_t used() const { return used_; }

 private:
  char* out_;
  size_t capacity_;
  size_t used_ = 0;
};

// A number in decimal, in `digits`.
std::string_view Decimal(unsigned value, char (&digits)[10]) {
  const std::to_chars_result result = std::to_chars(digits, digits + sizeof(digits), value);
  return std::string_view(digits, static_cast<size_t>(result.ptr - digits));
}

// A caller's name or city as the bulletins show it: in capitals, without
// control bytes, and with every "@" a blank, so that no caller can form a
// display code of the board, such as @CLS@, which it would act on in the
// middle of the list. Entries are cleaned here as well as when TRIBBS.SYS
// is read, since a list converted from 1.x, or written by an older version,
// may hold texts that never were.
EntryText CallerText(const EntryText& text) {
  const EntryText upper = UpperCopy(WithoutControlBytes(text));
  char shown[EntryText::kCapacity];
  const std::string_view view = upper.view();
  for (size_t i = 0; i < view.size(); ++i) shown[i] = view[i] == '@' ? ' ' : view[i];
  return EntryText(std::string_view(shown, view.size()));
}

// The colours of an entry row's columns in the ANSI bulletin.
struct EntryColours {
  uint8_t node, name, city, rate, times;
};
constexpr EntryColours kAnsiEntryColours = {12, 15, 10, 13, 14};

// One entry row. With colours it is the ANSI bulletin's, which starts a
// blank further right, under the box; without, the plain bulletin's.
void PutEntryRow(BulletinWriter* w, const CallerEntry& entry,
                 const std::optional<EntryColours>& colours) {
  const EntryColours shade = colours.value_or(EntryColours{});
  const auto colour = [w, &colours](uint8_t fg) {
    if (colours) w->Color(fg, 0);
  };
  char digits[10];
  w->Put(colours ? "  " : " ");
  colour(shade.node);
  w->Column(Decimal(entry.node, digits), 5);
  colour(shade.name);
  w->Column(CallerText(entry.name).view(), 26);
  colour(shade.city);
  w->Column(CallerText(entry.city).view(), 26);
  colour(shade.rate);
  w->Column(entry.rate == 0 ? std::string_view("LOCAL") : Decimal(entry.rate, digits), 8);
  colour(shade.times);
  w->Put(entry.logon.view());
  w->Put(" ");
  w->Put(entry.logoff.view());
  w->Put(kLineEnd);
}

// A rule of the frame: `left`, 78 horizontal lines, `right`. The plain
// bulletin's are a blank, 78 dashes and a line end.
void PutRule(BulletinWriter* w, std::string_view left, std::string_view right) {
  w->Put(left);
  w->Repeat(kHorizontal, kRuleFill);
  w->Put(right);
}

void PutPlainRule(BulletinWriter* w) {
  w->Put(" ");
  w->Repeat('-', kRuleFill);
  w->Put(kLineEnd);
}

}  // namespace

size_t AnsiColor(uint8_t fg, uint8_t bg, char* out) {
  BulletinWriter w(out, kAnsiColorMaxSize);
  char digits[10];
  w.Repeat(kEsc, 1);
  w.Put("[");
  w.Put(bg > 7 ? "5;" : "0;");
  w.Put(fg > 7 ? "1;" : "2;");
  w.Put(Decimal(30u + AnsiColorNumber(fg), digits));
  w.Put(";");
  w.Put(Decimal(40u + AnsiColorNumber(bg), digits));
  w.Put("m");
  return w.used();
}

size_t RenderPlainBulletin(const CallerList& list, char* out, size_t capacity) {
  BulletinWriter w(out, capacity);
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
  return w.used();
}

size_t RenderAnsiBulletin(const CallerList& list, char* out, size_t capacity) {
  BulletinWriter w(out, capacity);
  w.Put(kOpeningTokens);
  w.Put(kLineEnd);
  w.Color(11, 0);
  PutRule(&w, kTopLeft, kTopRight);

  w.Put(kVertical);
  w.Put(" ");
  w.Color(10, 0);
  w.Put(kUpdaterTitle);
  w.Repeat(' ', 9);
  w.Color(13, 0);
  w.Put(kCreditText);
  w.Put(" ");
  w.Color(11, 0);
  w.Put(kVertical);

  PutRule(&w, kLeftTee, kRightTee);

  w.Put(kVertical);
  w.Put(" ");
  w.Color(9, 0);
  w.Put(kHeading);
  w.Color(11, 0);
  w.Put(kVertical);

  PutRule(&w, kBottomLeft, kBottomRight);

  for (size_t i = 0; i < list.count; ++i) PutEntryRow(&w, list.slots[i], kAnsiEntryColours);
  w.Color(11, 0);
  PutRule(&w, kHorizontalBar, kHorizontalBar);
  w.Color(7, 0);
  w.Put(kClosingTokens);
  return w.used();
}

}  // namespace caldex
