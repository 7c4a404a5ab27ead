// Why a step of a run could not go on. Readers and writers return it; only
// a program's run shows it and decides to end.
#ifndef CALDEX_COMMON_FAILURE_H_
#define CALDEX_COMMON_FAILURE_H_

#include <initializer_list>
#include <string_view>

#include "common/counted_string.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"

namespace caldex {

class Failure {
 public:
  Failure() = default;

  // "File Error: TEXT" (ReportFileError).
  static Failure FileError(std::string_view text);
  // "File Error: " and the template filled in (FormatLine).
  static Failure FileError(LineTemplate line, std::initializer_list<LinePart> parts);
  // "File Error: TEXT", then the line that says what kept `dos_path` from
  // opening when its name alone does not show it (OpenFailureLine).
  static Failure OpenFailed(std::string_view text, std::string_view dos_path,
                            const ResolvedPath& resolved);
  static Failure OpenFailed(LineTemplate line, std::initializer_list<LinePart> parts,
                            std::string_view dos_path, const ResolvedPath& resolved);
  // A line of its own.
  static Failure Line(std::string_view text);
  static Failure Line(LineTemplate line, std::initializer_list<LinePart> parts = {});

  bool is_file_error() const { return file_error_; }
  std::string_view text() const { return text_.view(); }
  // The line after it, or empty.
  std::string_view detail() const { return detail_.view(); }

  // Shows it on the console.
  void Report() const;

 private:
  bool file_error_ = false;
  CountedString<255> text_;
  CountedString<160> detail_;
};

// Shows the failure and ends the program with exit code 0.
[[noreturn]] void EndRunWith(const Failure& failure);

}  // namespace caldex

#endif  // CALDEX_COMMON_FAILURE_H_
