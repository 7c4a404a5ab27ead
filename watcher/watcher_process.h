// What caldex-watch's start asks of the system: a sound set of standard
// descriptors, the refusal to run with more power than a board's user, and
// whether the caldex to run can be run. watcher_process_posix.cc and
// watcher_process_win.cc implement it.
#ifndef CALDEX_WATCHER_WATCHER_PROCESS_H_
#define CALDEX_WATCHER_WATCHER_PROCESS_H_

#include <string_view>

namespace caldex {

// Gives /dev/null to closed standard descriptors, so that lines meant for
// the journal never go into a pipe or directory opened on one, and makes a
// write to a closed pipe an error instead of the end (on Windows: standard
// error takes the lines byte for byte, with no CR added).
void PrepareWatcherProcess();

// The line that refuses a watcher with more power than a board's user
// (root; on Windows an elevated Administrator), or an empty view.
std::string_view PrivilegedRefusal();

// Whether `path` names a program this user can run; false with errno set.
bool CanRunProgram(const char* path);

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHER_PROCESS_H_
