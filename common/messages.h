// The lines more than one program prints. Each program keeps the lines it
// prints as whole templates (common/diagnostics.h) in its messages header
// (updater/messages.h, converter/messages.h and so on); its manual page's
// DIAGNOSTICS shows every one: tests/man_diagnostics_test.cc checks them.
#ifndef CALDEX_COMMON_MESSAGES_H_
#define CALDEX_COMMON_MESSAGES_H_

#include "common/diagnostics.h"

namespace caldex {

// "File Error: " and the failing file or a reason (ReportFileError).
constexpr LineTemplate kFileError{"File Error: %s"};

// The run lock (common/run_lock.h): why the run goes on without it.
constexpr LineTemplate kListLockedByAnotherNode{
    "Caller list locked by another node, going on without the lock..."};
constexpr LineTemplate kLockFileUnusable{
    "Lock file CALDEX.LCK unusable, going on without the lock..."};

// A TZ that the Windows C run-time cannot read (common/local_clock.h).
constexpr LineTemplate kTzSetAside{
    "TZ=%s is not read on Windows, which takes a rule such as CET-1CEST: using the system's time "
    "zone."};

}  // namespace caldex

#endif  // CALDEX_COMMON_MESSAGES_H_
