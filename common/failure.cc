#include "common/failure.h"

#include "common/board_file.h"
#include "common/console.h"

namespace caldex {

Failure Failure::FileError(std::string_view text) {
  Failure failure;
  failure.file_error_ = true;
  failure.text_.Assign(text);
  return failure;
}

Failure Failure::FileError(LineTemplate line, std::initializer_list<LinePart> parts) {
  FixedText<255> text;
  FormatLine(text, line, parts);
  return FileError(text.view());
}

Failure Failure::OpenFailed(std::string_view text, std::string_view dos_path,
                            const ResolvedPath& resolved) {
  Failure failure = FileError(text);
  failure.detail_ = OpenFailureLine(dos_path, resolved);
  return failure;
}

Failure Failure::OpenFailed(LineTemplate line, std::initializer_list<LinePart> parts,
                            std::string_view dos_path, const ResolvedPath& resolved) {
  Failure failure = FileError(line, parts);
  failure.detail_ = OpenFailureLine(dos_path, resolved);
  return failure;
}

Failure Failure::Line(std::string_view text) {
  Failure failure;
  failure.text_.Assign(text);
  return failure;
}

Failure Failure::Line(LineTemplate line, std::initializer_list<LinePart> parts) {
  FixedText<255> text;
  FormatLine(text, line, parts);
  return Line(text.view());
}

void Failure::Report() const {
  Console& console = TheConsole();
  if (file_error_) {
    ReportFileError(text_.view());
  } else {
    console.Write(text_.view());
    console.NewLine();
  }
  if (detail_.empty()) return;
  console.Write(detail_.view());
  console.NewLine();
}

void EndRunWith(const Failure& failure) {
  failure.Report();
  EndRun();
}

}  // namespace caldex
