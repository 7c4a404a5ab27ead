#include "common/program_info.h"

#include <cstdlib>
#include <cstring>

#include "common/board_file.h"
#include "common/bounded_text.h"

namespace caldex {

void WriteVersionLine(std::string_view program) {
  FixedText<128> line;
  line.Put(program).Put(" ").Put(kPackageVersion).Put("\n");
  (void)WriteStandardOutput(line.view().data(), line.size());
}

void AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                         std::string_view usage) {
  if (argc < 2 || argv[1] == nullptr) return;
  if (strcmp(argv[1], "--help") == 0) {
    (void)WriteStandardOutput(usage.data(), usage.size());
    std::_Exit(0);
  }
  if (strcmp(argv[1], "--version") == 0) {
    WriteVersionLine(program);
    std::_Exit(0);
  }
}

}  // namespace caldex
