#include "list/network_bulletin.h"

#include <optional>

#include "common/ascii.h"
#include "common/bounded_text.h"
#include "common/caller_text.h"
#include "common/slice.h"
#include "list/bulletin.h"

namespace caldex {
namespace {

constexpr char kHorizontal = static_cast<char>(196);
constexpr std::string_view kTopLeft = "\xDA";
constexpr std::string_view kTopRight = "\xBF";
constexpr std::string_view kBottomLeft = "\xC0";
constexpr std::string_view kBottomRight = "\xD9";
constexpr std::string_view kVertical = "\xB3";
constexpr std::string_view kLeftTee = "\xC3";
constexpr std::string_view kRightTee = "\xB4";
constexpr std::string_view kLineEnd = "\r\n";

constexpr size_t kCallerWidth = 20;
constexpr size_t kBoardWidth = 22;
constexpr size_t kDateWidth = 8;
constexpr size_t kTimeWidth = 6;
constexpr size_t kLocationWidth = 17;
constexpr size_t kRowWidth =
    5 + kCallerWidth + kBoardWidth + kDateWidth + kTimeWidth + kLocationWidth;
static_assert(kRowWidth == 78);
// Inside the box: a rule of 77 between two corners.
constexpr size_t kRuleFill = 77;
void PutColor(BoundedText* w, uint8_t fg, uint8_t bg) {
  char sequence[kAnsiColorMaxSize];
  w->Put(std::string_view(sequence, AnsiColor(fg, bg, sequence)));
}

// The text cut to `width`, then blanks to it.
void PutColumn(BoundedText* w, std::string_view text, size_t width) {
  const std::string_view cut = Slice(text, 0, width);
  w->Put(cut);
  w->Repeat(' ', width - cut.size());
}

NetworkText Shown(std::string_view text) {
  return UpperCopy(ShownNetworkText(text));
}

// The column names, over the columns of the rows: 77 characters.
void PutHeading(BoundedText* w) {
  PutColumn(w, "Caller", kCallerWidth);
  w->PutChar(' ');
  PutColumn(w, "Board", kBoardWidth);
  w->PutChar(' ');
  PutColumn(w, "Date", kDateWidth);
  w->PutChar(' ');
  PutColumn(w, "Time", kTimeWidth);
  w->PutChar(' ');
  PutColumn(w, "Location", kLocationWidth);
}

struct RowColours {
  uint8_t caller, board, date, time, location;
};
constexpr RowColours kAnsiRowColours = {15, 11, 13, 14, 10};

void PutRow(BoundedText* w, const NetworkCall& call, const std::optional<RowColours>& colours) {
  const RowColours shade = colours.value_or(RowColours{});
  const auto colour = [w, &colours](uint8_t fg) {
    if (colours) PutColor(w, fg, 0);
  };
  colour(shade.caller);
  w->PutChar(' ');
  PutColumn(w, Shown(call.caller.view()).view(), kCallerWidth);
  colour(shade.board);
  w->PutChar(' ');
  PutColumn(w, Shown(call.board.view()).view(), kBoardWidth);
  colour(shade.date);
  w->PutChar(' ');
  PutColumn(w, ShownNetworkText(call.date.view()).view(), kDateWidth);
  colour(shade.time);
  w->PutChar(' ');
  PutColumn(w, ShownNetworkText(call.time.view()).view(), kTimeWidth);
  colour(shade.location);
  w->PutChar(' ');
  PutColumn(w, Shown(call.location.view()).view(), kLocationWidth);
  w->Put(kLineEnd);
}

void PutPlainRule(BoundedText* w) {
  w->Put(" ");
  w->Repeat('-', kRuleFill);
  w->Put(kLineEnd);
}

void PutBoxRule(BoundedText* w, std::string_view left, std::string_view right) {
  w->Put(left);
  w->Repeat(kHorizontal, kRuleFill);
  w->Put(right);
  w->Put(kLineEnd);
}

}  // namespace

NetworkText ShownNetworkText(std::string_view text) {
  char shown[NetworkText::kCapacity];
  size_t length = 0;
  for (char c : Slice(text, 0, NetworkText::kCapacity)) {
    if (IsControlByte(c)) continue;
    shown[length++] = c == '@' ? ' ' : c;
  }
  return NetworkText(std::string_view(shown, length));
}

size_t RenderPlainNetworkBulletin(const NetworkList& list, char* out, size_t capacity) {
  BoundedText w(out, capacity);
  w.Put(kOpeningTokens).Put(kLineEnd);
  PutPlainRule(&w);
  w.Put("  ").Put(kNetworkTitle).Put(kLineEnd);
  PutPlainRule(&w);
  w.Put(" ");
  PutHeading(&w);
  w.Put(kLineEnd);
  PutPlainRule(&w);
  for (size_t i = 0; i < list.count; ++i) PutRow(&w, list.calls[i], std::nullopt);
  PutPlainRule(&w);
  w.Put(kClosingTokens);
  return w.overflowed() ? 0 : w.size();
}

size_t RenderAnsiNetworkBulletin(const NetworkList& list, char* out, size_t capacity) {
  BoundedText w(out, capacity);
  w.Put(kOpeningTokens).Put(kLineEnd);
  PutColor(&w, 11, 0);
  PutBoxRule(&w, kTopLeft, kTopRight);
  w.Put(kVertical).Put(" ");
  PutColor(&w, 10, 0);
  PutColumn(&w, kNetworkTitle, kRuleFill - 1);
  PutColor(&w, 11, 0);
  w.Put(kVertical).Put(kLineEnd);
  PutBoxRule(&w, kLeftTee, kRightTee);
  w.Put(kVertical);
  PutColor(&w, 9, 0);
  PutHeading(&w);
  PutColor(&w, 11, 0);
  w.Put(kVertical).Put(kLineEnd);
  PutBoxRule(&w, kBottomLeft, kBottomRight);
  for (size_t i = 0; i < list.count; ++i) PutRow(&w, list.calls[i], kAnsiRowColours);
  PutColor(&w, 7, 0);
  w.Put(kClosingTokens);
  return w.overflowed() ? 0 : w.size();
}

}  // namespace caldex
