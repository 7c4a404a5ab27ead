// The options caldex-watch passes when it runs a call that CALDEX.COM took a
// snapshot of, before the configuration file's argument:
//
//   caldex [--logoff-time HH:MM] [--drop-file PATH] [--dos-directory D:\DIR] CONFIG-FILE
//
//   --logoff-time   the caller's logoff time to record, instead of the clock
//   --drop-file     the TRIBBS.SYS to read, instead of line 1's directory's
//   --dos-directory the DOS current drive and directory at the call's end,
//                   against which a CONFIG-FILE without a drive or a root
//                   expands as it would have on DOS
//
// Each option is one word followed by its value as the next word, each at
// most once. Options end at the first word that is none of them; "--" ends
// them too. The board's own command line, the configuration file alone, is
// read as it always was.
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
  std::string_view dos_directory;  // empty: the host's working directory
  int config_index = 1;            // where the configuration argument stands
  // A bad option's line, empty when all were good.
  CountedString<120> error;
};

// Takes the options from the start of `argv`.
RunOptions ParseRunOptions(int argc, const char* const* argv);

}  // namespace caldex

#endif  // CALDEX_UPDATER_RUN_OPTIONS_H_
