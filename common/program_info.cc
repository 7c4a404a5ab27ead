#include "common/program_info.h"

#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/bounded_text.h"

namespace caldex {

bool WriteProgramAnswer(ProgramQuestion question, std::string_view program,
                        std::string_view usage) {
  if (question == ProgramQuestion::kHelp) return WriteStandardOutput(usage.data(), usage.size());
  FixedText<128> line;
  line.Put(program).Put(" ").Put(kPackageVersion).Put("\n");
  return WriteStandardOutput(line.view().data(), line.size());
}

void AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                         std::string_view usage) {
  if (argc < 2 || argv[1] == nullptr) return;
  const std::string_view word = argv[1];
  if (word != "--help" && word != "--version") return;
  (void)WriteProgramAnswer(word == "--help" ? ProgramQuestion::kHelp : ProgramQuestion::kVersion,
                           program, usage);
  std::_Exit(0);
}

}  // namespace caldex
