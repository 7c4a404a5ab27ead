// The --help and --version answers of every program. A board never passes
// either word as a configuration file, so they are safe to take over: both
// go to standard output and end the program with exit code 0.
#ifndef CALDEX_COMMON_PROGRAM_INFO_H_
#define CALDEX_COMMON_PROGRAM_INFO_H_

#include <string_view>

#include "common/dos_path.h"

namespace caldex {

#ifndef CALDEX_VERSION
#define CALDEX_VERSION "unknown"
#endif
constexpr std::string_view kPackageVersion = CALDEX_VERSION;

enum class ProgramQuestion { kHelp, kVersion };

// The one answer of every program to --help (`usage`) or --version
// ("<program> <version>" and a line end), written to standard output. False
// when standard output did not take it all.
bool WriteProgramAnswer(ProgramQuestion question, std::string_view program, std::string_view usage);

// For the programs that take no other option (caldex-convert, caldex-ibbs)
// and caldex before its own: when the first argument is exactly "--help" or
// "--version", read by getopt_long, writes its answer and ends with exit
// code 0; otherwise returns.
void AnswerHelpOrVersion(int argc, const char* const* argv, std::string_view program,
                         std::string_view usage);

// The running program's own file, for what lies beside it: the target of
// /proc/self/exe on Linux, GetModuleFileNameA's path on Windows
// (program_info_posix.cc, program_info_win.cc). False when it cannot be had.
bool OwnProgramPath(HostPath* path);

}  // namespace caldex

#endif  // CALDEX_COMMON_PROGRAM_INFO_H_
