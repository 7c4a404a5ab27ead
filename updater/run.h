// One run of the updater, a straight pass through its steps:
//
//   1. clear the screen, show the banner
//   2. read the configuration named by the first argument
//   3. read TRIBBS.SYS
//   4. security gate: a caller outside the range only refreshes LASTCALL.FD
//   5. read the caller's logon time from USERS.DAT
//   6. take the run lock, load CALDEX.DAT
//   7. duplicate gate: the newest caller again ends the run, nothing written
//   8. add the caller and save the list
//   9. create and write the ANSI and the plain bulletin
//  10. refresh LASTCALL.FD unless line 5 reads "FD OFF"
//
// Every end of the run, good or failed, gives exit code 0.
#ifndef CALDEX_UPDATER_RUN_H_
#define CALDEX_UPDATER_RUN_H_

#include "common/run_lock.h"
#include "updater/caller_list.h"
#include "updater/config.h"
#include "updater/door_info.h"

namespace caldex {

// The values one run fills in order and the later steps read.
struct RunState {
  Config config;
  DoorInfo door;
  TimeText logon;
  CallerList list;
  CallerListFile list_file;
  RunLock lock;
};

void ShowBanner();
bool PassesSecurityGate(const Config& config, const DoorInfo& door);
bool IsDuplicateCaller(const CallerList& list, const DoorInfo& door);
void RefreshLastCallUnlessOff(RunState* state);

// The whole run; never returns.
[[noreturn]] void RunUpdater(int argc, const char* const* argv);

}  // namespace caldex

#endif  // CALDEX_UPDATER_RUN_H_
