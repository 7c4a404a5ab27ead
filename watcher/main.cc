// caldex-watch: runs caldex on the host when a node of a board in a DOS
// emulator, or on a DOS machine sharing its drive, asks for it at the end
// of a call, through CALDEX.COM's request or CALDEX.RUN. See
// caldex-watch(1).
#include <errno.h>

#include <cstring>
#include <new>

#include "common/board_file.h"
#include "common/console.h"
#include "common/dos_path.h"
#include "common/program_info.h"
#include "watcher/caldex_run.h"
#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/watch_options.h"
#include "watcher/watcher.h"
#include "watcher/watcher_process.h"

int main(int argc, char** argv, char** environment) {
  using namespace caldex;
  PrepareWatcherProcess();

  static WatchOptions options;
  LineBuilder error;
  switch (ParseWatchOptions(argc, argv, &options, &error, environment)) {
    case OptionsOutcome::kHelp:
      (void)WriteProgramAnswer(ProgramQuestion::kHelp, kWatcherProgram, kWatchUsage);
      return 0;
    case OptionsOutcome::kVersion:
      (void)WriteProgramAnswer(ProgramQuestion::kVersion, kWatcherProgram, kWatchUsage);
      return 0;
    case OptionsOutcome::kError:
      WriteLine(2, kWatcherProgram, error.view());
      return 2;
    case OptionsOutcome::kWatch:
      break;
  }
  // Refused like a mistake on the command line, which a restart repeats.
  const std::string_view refusal = PrivilegedRefusal();
  if (!refusal.empty()) {
    WriteLine(2, kWatcherProgram, refusal);
    return 2;
  }
  static HostPath caldex;
  if (options.caldex_path != nullptr) {
    caldex.Assign(options.caldex_path);
  } else if (!CaldexBesideThisProgram(&caldex)) {
    WriteLine(2, kWatcherProgram, kWhereIsCaldex.text);
    return 1;
  }
  if (!CanRunProgram(caldex.c_str())) {
    LineBuilder line;
    line.Format(kCannotRun, {LinePart::Printable(caldex.view()), strerror(errno)});
    WriteLine(2, kWatcherProgram, line.view());
    return 1;
  }
  // Built in zeroed storage: as a plain static, its few non-zero members
  // would put the whole watcher, hundreds of kilobytes, into the program
  // file.
  alignas(Watcher) static unsigned char storage[sizeof(Watcher)];
  Watcher* watcher = new (storage) Watcher(options, caldex.c_str(), environment);
  return watcher->Run();
}
