// One way to say a line, on the model of warnx(3). Every line a program
// prints is a whole template in its messages header, "%s" where a part
// varies (a path, a number, a reason); FormatLine fills it into a fixed
// buffer, cutting what does not fit. Warn writes "program: line" on
// standard error, ShowLine writes a line on the console of caldex and
// caldex-convert, and LineBuilder gathers a line for the watcher.
#ifndef CALDEX_COMMON_DIAGNOSTICS_H_
#define CALDEX_COMMON_DIAGNOSTICS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "common/bounded_text.h"

namespace caldex {

constexpr size_t kMaxLineText = 1024;

// A whole line as a program prints it, "%s" where a part varies.
struct LineTemplate {
  constexpr explicit LineTemplate(std::string_view whole) : text(whole) {}
  std::string_view text;
};

// What fills one "%s" of a template: a text or a whole number.
class LinePart {
 public:
  constexpr LinePart(std::string_view text) : text_(text) {}
  constexpr LinePart(const char* text) : text_(text) {}
  template <typename Number, typename = std::enable_if_t<std::is_integral_v<Number> &&
                                                         !std::is_same_v<Number, char> &&
                                                         !std::is_same_v<Number, bool>>>
  constexpr LinePart(Number number)
      : is_number_(true), negative_(number < 0), magnitude_(MagnitudeOf(number)) {}

  // A text as a journal may show it: printable ASCII, "?" for the rest
  // (a DOS name's code page 437 letters, a run's control bytes).
  static constexpr LinePart Printable(std::string_view text) {
    LinePart part(text);
    part.printable_ = true;
    return part;
  }

  void PutInto(BoundedText& out) const;

 private:
  template <typename Number>
  static constexpr uint64_t MagnitudeOf(Number number) {
    return number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  }

  std::string_view text_;
  bool printable_ = false;
  bool is_number_ = false;
  bool negative_ = false;
  uint64_t magnitude_ = 0;
};

// Puts `line` into `out`, each "%s" filled by the next of `parts`; a "%s"
// without a part left stays empty, and parts beyond the last "%s" are left out.
void FormatLine(BoundedText& out, LineTemplate line, std::initializer_list<LinePart> parts = {});

// A line put together in a fixed buffer; what does not fit is cut.
class LineBuilder {
 public:
  LineBuilder& Add(std::string_view text) {
    text_.Put(text);
    return *this;
  }
  // Adds text as the journal may show it: printable ASCII, "?" for the rest.
  LineBuilder& AddPrintable(std::string_view text);
  LineBuilder& AddNumber(long value) {
    text_.PutSigned(value);
    return *this;
  }
  // Adds a template with its parts filled in (FormatLine).
  LineBuilder& Format(LineTemplate line, std::initializer_list<LinePart> parts = {}) {
    FormatLine(text_, line, parts);
    return *this;
  }
  std::string_view view() const { return text_.view(); }
  void Clear() { text_.Clear(); }

 private:
  FixedText<kMaxLineText> text_;
};

// Writes "<program>: <line>" and a line end on standard error with one
// write, so that the lines of different writers never mix; at most
// kMaxLineText bytes, the line end kept when the rest is cut.
void Warn(std::string_view program, LineTemplate line, std::initializer_list<LinePart> parts = {});
// The same with a line made elsewhere (OpenFailureLine, UnmappedDriveLine).
void Warn(std::string_view program, std::string_view text);

// Writes the line and a line end on the console (common/console.h), where
// caldex and caldex-convert gather what they show.
void ShowLine(LineTemplate line, std::initializer_list<LinePart> parts = {});

}  // namespace caldex

#endif  // CALDEX_COMMON_DIAGNOSTICS_H_
