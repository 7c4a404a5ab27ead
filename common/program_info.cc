#include "common/program_info.h"

#include <unistd.h>

#include <cstring>

#include "common/bounded_text.h"
#include "common/file_ops.h"

namespace caldex {

void WriteVersionLine(std::string_view program) {
  FixedText<128> line;
  line.Put(program).Put(" ").Put(kPackageVersion).Put("\n");
  (void)WriteAll(1, line.view().data(), line.size());
}

void AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                         std::string_view usage) {
  if (argc < 2 || argv[1] == nullptr) return;
  if (strcmp(argv[1], "--help") == 0) {
    (void)WriteAll(1, usage.data(), usage.size());
    _exit(0);
  }
  if (strcmp(argv[1], "--version") == 0) {
    WriteVersionLine(program);
    _exit(0);
  }
}

}  // namespace caldex
