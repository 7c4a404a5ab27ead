#include "common/program_info.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>

#include "common/bounded_text.h"
#include "common/console.h"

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
  // Only the first word is read: what follows it is the program's own
  // command line (caldex's configuration file, caldex-ibbs's command).
  // "+": getopt_long moves no word of argv; opterr 0: it prints nothing.
  enum : int { kHelp = 1, kVersion };
  static constexpr struct option kLongOptions[] = {
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 0;  // 0, not 1: forgets a short option word left half read
  const int option = getopt_long(2, const_cast<char* const*>(argv), "+", kLongOptions, nullptr);
  optind = 0;
  // getopt_long takes an abbreviation ("--he") too; only the whole name asks.
  const std::string_view word = argv[1];
  if (option == kHelp && word == "--help") {
    (void)WriteProgramAnswer(ProgramQuestion::kHelp, program, usage);
  } else if (option == kVersion && word == "--version") {
    (void)WriteProgramAnswer(ProgramQuestion::kVersion, program, usage);
  } else {
    return;
  }
  std::_Exit(0);
}

}  // namespace caldex
