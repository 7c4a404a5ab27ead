// The run lock's steps that are the same on every platform: the timeout,
// the open of the lock file and what a run says when it goes on without the
// lock. TakeLock is the platform's (run_lock_posix.cc, run_lock_win.cc).
#include "common/run_lock.h"

#include <errno.h>

#include <cstdlib>

#include "common/console.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "common/messages.h"

namespace caldex {

double LockTimeoutSeconds(const char* setting) {
  if (setting == nullptr || setting[0] == '\0') return kDefaultLockTimeoutSeconds;
  if (setting[0] == 'o' && setting[1] == 'f' && setting[2] == 'f' && setting[3] == '\0') return -1;
  char* end = nullptr;
  const double value = strtod(setting, &end);
  if (end == setting || *end != '\0' || value != value) return kDefaultLockTimeoutSeconds;
  if (value > 3600) return 3600;
  return value;
}

namespace {

// Opens the lock file and takes the lock; the handle that holds it, or
// kNoHandle when the run goes on without it.
SystemHandle OpenAndLock() {
  const double timeout = LockTimeoutSeconds(getenv("CALDEX_LOCK_TIMEOUT"));
  if (timeout < 0) return kNoHandle;

  // flock needs no write access, so the lock file is opened for reading:
  // a link there cannot make the run open some other file for writing, and a
  // new lock file is only for the board's users and group to hold.
  ResolvedPath resolved;
  BoardFile lock_file = BoardFile::Open(kRunLockFile, OpenMode::kLockFile, &resolved);
  // Opened for reading, a directory would open too; it is no lock file.
  if (lock_file.is_open() && lock_file.IsDirectory()) {
    lock_file.Close();
    errno = EISDIR;
  }
  if (!lock_file.is_open()) {
    // Without the directory the list cannot be loaded either, and that step
    // reports it; anything else in the way of the lock is said here.
    if (errno != ENOENT) {
      ShowLine(kLockFileUnusable);
      const CountedString<160> why = OpenFailureLine(kRunLockFile, resolved);
      if (!why.empty()) {
        TheConsole().Write(why.view());
        TheConsole().NewLine();
      }
    }
    return kNoHandle;
  }
  // What the run has shown so far goes out first: a wait of seconds must
  // not look like a hang on the node's screen.
  TheConsole().Flush();
  const LockWait outcome = TakeLock(lock_file, LockKind::kExclusive, timeout);
  if (outcome == LockWait::kTaken) return lock_file.Release();
  lock_file.Close();
  ShowLine(outcome == LockWait::kTimedOut ? kListLockedByAnotherNode : kLockFileUnusable);
  return kNoHandle;
}

}  // namespace

Locking RunLock::Take() {
  if (!attempted_) {
    attempted_ = true;
    lock_file_ = OpenAndLock();  // never closed: the lock is held until the process ends
  }
  return lock_file_ != kNoHandle ? Locking::kHoldingLock : Locking::kWithoutLock;
}

}  // namespace caldex
