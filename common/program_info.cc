#include "common/program_info.h"

#include <cstdlib>
#include <cstring>

#include "common/board_file.h"

namespace caldex {

void WriteVersionLine(std::string_view program) {
  char line[128];
  size_t used = 0;
  for (std::string_view part :
       {program, std::string_view(" "), kPackageVersion, std::string_view("\n")}) {
    for (char c : part) {
      if (used < sizeof(line)) line[used++] = c;
    }
  }
  (void)WriteStandardOutput(line, used);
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
