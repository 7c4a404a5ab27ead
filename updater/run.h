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

namespace caldex {

// The whole run; never returns. Each step returns what went wrong, and only
// this run shows it and ends.
[[noreturn]] void RunUpdater(int argc, const char* const* argv);

}  // namespace caldex

#endif  // CALDEX_UPDATER_RUN_H_
