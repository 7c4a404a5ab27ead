// caldex-watch's watching: the host side of the bridge between a board that
// runs in a DOS emulator (or on a DOS machine sharing its drive) and caldex
// on the host.
//
// Each watched directory is a node's door directory. At start, and whenever
// inotify says a file there was closed after writing or moved in, the
// directory is looked through for requests (see request_file.h), so that a
// request left while the watcher was down is run too. A request is moved
// aside to CALDEX.$RN, run, and removed once its run has ended, unless it
// changed meanwhile. Runs are one at a time; a run that takes longer than
// the timeout is killed with its process group. A request that is refused,
// or that cannot be moved aside or removed, is said once and remembered by
// its device, inode, size and modification time, so that it is neither said
// nor run again until it changes. A directory that disappears is said and
// watched again once it is back (looked for every second); a lost inotify
// queue makes every directory be looked through again. SIGTERM and SIGINT
// end the watcher after the current run, with exit code 0.
//
// With --then, a run that changed the list is followed by the command,
// through /bin/sh -c, with CALDEX_NODE_DIR set to the node's host directory
// (to keep a web page of the list current, say). Its output lines go to
// standard error like a run's ("<directory>: then: ..."), a failure is said,
// and a command that takes longer than its timeout is killed with its
// process group, as is whatever it left running once it ends, so that it
// never holds up the next run for more than the timeout.
#ifndef CALDEX_WATCHER_WATCHER_H_
#define CALDEX_WATCHER_WATCHER_H_

#include <cstddef>

#include "watcher/watch_options.h"

namespace caldex {

// What one run came to; the step after a run starts from here.
struct RunOutcome {
  size_t directory = 0;       // index into WatchOptions::directories
  int exit_status = -1;       // the exit code, or -1 when a signal ended the run
  int signal = 0;             // the signal that ended it, if one did
  bool timed_out = false;     // killed for taking longer than the timeout
  bool list_changed = false;  // C:\TRIBBS\MWORK\CALDEX.DAT is not what it was
};

// Watches until SIGTERM or SIGINT; returns the exit code (0 then, 1 when the
// watching could not be set up).
int RunWatcher(const WatchOptions& options, const char* caldex_path);

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHER_H_
