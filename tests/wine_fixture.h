// The watcher's end-to-end tests on the Windows programs under Wine
// (ProgramsUnderWine, tests/board_fixture.h): what differs for the watcher.
#ifndef CALDEX_TESTS_WINE_FIXTURE_H_
#define CALDEX_TESTS_WINE_FIXTURE_H_

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "tests/board_fixture.h"

namespace caldex::testing {

// The tests' stand-in for caldex is a shell script. Wine starts a host
// program as a process of the host, outside the Windows program's job,
// with the watcher's own standard error instead of the run's pipe, and
// without an exit status or an end the watcher could wait for.
constexpr const char* kWineStandInReason =
    "the stand-in caldex is a shell script, which Wine runs outside the watcher's pipe, job and "
    "exit status";

// Wine shows a FIFO and a symbolic link of the host to a Windows program as
// neither: it follows the link, and an open of a FIFO waits for a writer.
constexpr const char* kWineFifoLinkReason =
    "Wine follows a host symbolic link and waits on a FIFO's open, so neither can be shown";

// Wine gives every process a full Administrator's token, so there
// caldex-watch.exe cannot tell an elevated start from another.
constexpr const char* kWineElevatedReason =
    "Wine gives every process a full Administrator's token, so no refusal can be shown";

// Stops the watcher with `signal` and returns its exit code, as
// BackgroundProcess::Stop does. Under Wine the stop is the console's Ctrl+C:
// SIGINT to the launcher's whole process group, for Wine starts
// caldex-watch.exe through its start.exe, in the group beside it, and a
// SIGTERM would end the Windows program at once, without a console event.
inline int StopWatcher(BackgroundProcess& watcher, int signal = SIGTERM) {
  if (!ProgramsUnderWine()) return watcher.Stop(signal);
  kill(-watcher.pid(), SIGINT);
  return watcher.Stop(0);
}

// A program's launcher under Wine ends in: exec 'WINE' 'PROGRAM.exe' "$@".
// Its command without the program ("WINEPREFIX=... exec 'WINE'"), for a
// shell to run another Windows program such as cmd with, and the program's
// host path; false when the launcher is not of that form.
inline bool ReadWineLauncher(const std::string& launcher, std::string* wine_command,
                             std::string* program) {
  std::ifstream file(launcher);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::smatch parts;
  if (!std::regex_search(text, parts, std::regex("\n(.*exec '[^']*') '([^']*)' \"\\$@\""))) {
    return false;
  }
  *wine_command = parts[1].str();
  *program = parts[2].str();
  return true;
}

// A host path as Windows under Wine names it, on drive Z:.
inline std::string WineZPath(std::string host) {
  for (char& c : host) c = c == '/' ? '\\' : c;
  return "Z:" + host;
}

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_WINE_FIXTURE_H_
