// The options caldex-watch passes when it runs a call, before the
// configuration file's argument:
//
//   caldex [--logoff-time HH:MM] [--drop-file PATH] [--dos-directory D:\DIR] CONFIG-FILE
//
//   --logoff-time   the caller's logoff time to record, instead of the clock
//   --drop-file     the TRIBBS.SYS to read, instead of line 1's directory's
//   --dos-directory the DOS current drive and directory of the call (the
//                   snapshot's, or for CALDEX.RUN the node's own directory).
//                   It makes the run the DOS side's (ConfineToDrives): every
//                   path, the CONFIG-FILE and those in the configuration, is
//                   a DOS path on a mapped drive, one without a drive or a
//                   root expanded against D:\DIR as it would have been on
//                   DOS; a host path, or a drive without its variable,
//                   opens nothing. Only the --drop-file that the watcher
//                   wrote is still taken as the host path it is.
//
// Each option is one word followed by its value as the next word, each at
// most once. Options end at the first word that is none of them; "--" ends
// them too. The board's own command line, the configuration file alone, is
// read as it always was, host paths and all.
#ifndef CALDEX_UPDATER_RUN_OPTIONS_H_
#define CALDEX_UPDATER_RUN_OPTIONS_H_

#include <cstddef>
#include <string_view>

#include "common/counted_string.h"
#include "common/dos_path.h"  // JoinDosDirectory
#include "list/caller_entry.h"

namespace caldex {

struct RunOptions {
  bool has_logoff_time = false;
  TimeText logoff_time;
  std::string_view drop_file;      // empty: line 1's directory's TRIBBS.SYS
  std::string_view dos_directory;  // empty: host paths and the working directory
  int config_index = 1;            // where the configuration argument stands
  // A bad option's line, empty when all were good.
  CountedString<120> error;
};

// Takes the options from the start of `argv`.
RunOptions ParseRunOptions(int argc, const char* const* argv);

}  // namespace caldex

#endif  // CALDEX_UPDATER_RUN_OPTIONS_H_
