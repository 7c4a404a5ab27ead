// What came of a caldex run, as its exit status when caldex-watch asks for
// it by setting CALDEX_OUTCOME_STATUS=1 in the run's environment. Without
// it caldex ends with 0 whatever happened, which is what the board's batch
// file needs; its command line is the same either way.
#ifndef CALDEX_COMMON_RUN_OUTCOME_H_
#define CALDEX_COMMON_RUN_OUTCOME_H_

namespace caldex {

constexpr char kOutcomeStatusVariable[] = "CALDEX_OUTCOME_STATUS";

// The run is over for good: the caller listed, or not listed as the same
// caller again or outside the node's security range, or listed with a
// bulletin or LASTCALL.FD not written.
constexpr int kOutcomeDone = 0;
// The request or its configuration breaks a rule (the configuration or the
// drop file cannot be used, a bad option): running it again changes
// nothing until the sysop mends the cause.
constexpr int kOutcomeRefused = 65;
// The board's files cannot be used now (USERS.DAT or the list cannot be
// opened, locked or saved, a file held by another program, a full disk):
// the same call may well run later.
constexpr int kOutcomeForNow = 75;

}  // namespace caldex

#endif  // CALDEX_COMMON_RUN_OUTCOME_H_
