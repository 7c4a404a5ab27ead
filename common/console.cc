#include "common/console.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/diagnostics.h"
#include "common/messages.h"
#include "common/slice.h"

namespace caldex {

ColourRule ColourRuleFromEnvironment() {
  const char* force = getenv("CLICOLOR_FORCE");
  const char* no_color = getenv("NO_COLOR");
  if (force != nullptr && strcmp(force, "1") == 0) return ColourRule::kForced;
  return no_color == nullptr || no_color[0] == '\0' ? ColourRule::kOnATerminal : ColourRule::kOff;
}

void Console::Append(std::string_view bytes) {
  if (attribute_pending_) {
    // Colour changes are sent only when something is written in them.
    attribute_pending_ = false;
    EmitAttribute();
  }
  for (char c : bytes) {
    if (used_ == sizeof(buffer_)) Flush();
    buffer_[used_++] = c;
  }
}

void Console::EmitAttribute() {
  // Bright foregrounds 8-15 use the aixterm bright range, which every
  // terminal in use renders as the PC's bright colours.
  const unsigned fg_code = (foreground_ > 7 ? 90u : 30u) + AnsiColorNumber(foreground_);
  const unsigned bg_code = 40u + AnsiColorNumber(background_);
  // ESC "[0;" fg ";" bg "m": two digits each.
  char sequence[16] = {'\x1b', '[', '0', ';'};
  char* const limit = sequence + sizeof(sequence) - 1;
  char* end = std::to_chars(sequence + 4, limit, fg_code).ptr;
  *end++ = ';';
  end = std::to_chars(end, limit, bg_code).ptr;
  *end++ = 'm';
  const size_t n = static_cast<size_t>(end - sequence);
  Append(std::string_view(sequence, n));
}

void Console::SetForeground(uint8_t colour) {
  foreground_ = colour & 15;
  attribute_pending_ = escapes_;
}

void Console::SetBackground(uint8_t colour) {
  background_ = colour & 7;
  attribute_pending_ = escapes_;
}

void Console::Write(std::string_view text) {
  for (char c : text) WriteChar(c);
}

void Console::WriteChar(char c) {
  if (c == '\a' && !escapes_) return;
  Append(std::string_view(&c, 1));
}

void Console::ClearScreen() {
  if (escapes_) Append("\x1b[2J\x1b[H");
}

void Console::ClearToEndOfLine() {
  if (escapes_) Append("\x1b[K");
}

void Console::ResetAttributes() {
  attribute_pending_ = false;
  Append("\x1b[0m");
}

Console& TheConsole() {
  // One for the process, with its 4 KiB buffer: the break handler writes it out.
  static Console console;
  return console;
}

void SetColors(uint8_t foreground, uint8_t background) {
  Console& console = TheConsole();
  console.SetBackground(background);
  console.SetForeground(foreground);
}

void ReportFileError(std::string_view text) {
  constexpr size_t kMaxMessage = 255;
  ShowLine(kFileError, {Slice(text, 0, kMaxMessage)});
  TheConsole().ClearToEndOfLine();
}

uint8_t AnsiColorNumber(uint8_t pc_colour) {
  static constexpr uint8_t kAnsiFromPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsiFromPc[pc_colour & 7];
}

}  // namespace caldex
