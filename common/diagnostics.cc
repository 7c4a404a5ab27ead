#include "common/diagnostics.h"

#include "common/console.h"

namespace caldex {

namespace {

constexpr std::string_view kSlot = "%s";
constexpr std::string_view kProgramEnd = ": ";

bool IsPrintableAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f;
}

void PutPrintable(BoundedText& out, std::string_view text) {
  for (char c : text) out.PutChar(IsPrintableAscii(static_cast<unsigned char>(c)) ? c : '?');
}

}  // namespace

void LinePart::PutInto(BoundedText& out) const {
  if (printable_) {
    PutPrintable(out, text_);
    return;
  }
  if (!is_number_) {
    out.Put(text_);
    return;
  }
  if (negative_) out.PutChar('-');
  out.PutNumber(magnitude_);
}

void FormatLine(BoundedText& out, LineTemplate line, std::initializer_list<LinePart> parts) {
  const LinePart* part = parts.begin();
  std::string_view rest = line.text;
  for (size_t slot = rest.find(kSlot); slot != std::string_view::npos; slot = rest.find(kSlot)) {
    out.Put(rest.substr(0, slot));
    if (part != parts.end()) (part++)->PutInto(out);
    rest.remove_prefix(slot + kSlot.size());
  }
  out.Put(rest);
}

LineBuilder& LineBuilder::AddPrintable(std::string_view text) {
  PutPrintable(text_, text);
  return *this;
}

namespace {

// "<program>: ", what `fill` puts, and the line end, in one write.
template <typename Fill>
void WarnWith(std::string_view program, Fill fill) {
  char bytes[kMaxLineText];
  // The last byte stays free for the line end, which a cut line keeps too.
  BoundedText line(bytes, sizeof(bytes) - 1);
  line.Put(program).Put(kProgramEnd);
  fill(line);
  bytes[line.size()] = '\n';
  (void)WriteStandardError(bytes, line.size() + 1);
}

}  // namespace

void Warn(std::string_view program, LineTemplate line, std::initializer_list<LinePart> parts) {
  WarnWith(program, [&](BoundedText& out) { FormatLine(out, line, parts); });
}

void Warn(std::string_view program, std::string_view text) {
  WarnWith(program, [&](BoundedText& out) { out.Put(text); });
}

void ShowLine(LineTemplate line, std::initializer_list<LinePart> parts) {
  FixedText<kMaxLineText> text;
  FormatLine(text, line, parts);
  Console& console = TheConsole();
  console.Write(text.view());
  console.NewLine();
}

}  // namespace caldex
