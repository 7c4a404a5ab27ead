// Keeps the runs of the nodes of one board apart. Every node runs the
// updater at the end of its own call, and two calls often end in the same
// second; without this, two runs could load the list, each add its caller
// and save, and one caller would be lost. The converter takes the same lock,
// so that a node's run never saves between its read and its rename.
//
// The lock is an flock(2) lock on C:\TRIBBS\MWORK\CALDEX.LCK, taken before
// the list is loaded and held until the process ends, after the last file of
// the run is written. flock rather than fcntl locks: an flock lock belongs to
// the open file, so no other descriptor of the same file can drop it by
// being closed, and the kernel releases it however the process ends. The
// lock file is never deleted: deleting it would let a run lock a new file
// while another still holds the old one.
//
// On Windows the lock is a LockFileEx lock on the same file, which also
// belongs to the open file and goes when the process ends.
//
// A run waits at most CALDEX_LOCK_TIMEOUT seconds (10 by default) and then
// goes on without the lock, saying so, because the board must never hang on
// a stuck node. A lock file that exists but cannot be used is said too.
#ifndef CALDEX_COMMON_RUN_LOCK_H_
#define CALDEX_COMMON_RUN_LOCK_H_

#include "common/board_file.h"

namespace caldex {

constexpr char kRunLockFile[] = "C:\\TRIBBS\\MWORK\\CALDEX.LCK";
constexpr double kDefaultLockTimeoutSeconds = 10.0;

// The run lock of one process: taken at most once, and then held until the
// process ends.
class RunLock {
 public:
  // Takes the lock on the first call, waiting at most the timeout, and says
  // so when the run goes on without it; later calls only answer whether it
  // is held, so that a run neither waits nor says it twice.
  // CALDEX_LOCK_TIMEOUT=off skips the lock altogether (for tests that show
  // what it protects).
  Locking Take();

 private:
  SystemHandle lock_file_ = kNoHandle;
  bool attempted_ = false;
};

enum class LockKind { kShared, kExclusive };
enum class LockWait { kTaken, kTimedOut, kFailed };

// Takes the lock on the open lock file, waiting at most `seconds` (none at
// all for 0 or less) for whoever holds it. A run takes it exclusive, and
// caldex-list, which only reads, shared.
LockWait TakeLock(const BoardFile& lock_file, LockKind kind, double seconds);

// Takes an exclusive lock on the open file at once, one that leaves the
// file readable to other processes: flock on Linux, whose locks never keep
// a read out; on Windows a lock on one byte far past the file's end. kTaken,
// kTimedOut when another process holds it, kFailed with errno set.
LockWait TryLockLeavingReadable(const BoardFile& file);

// The timeout CALDEX_LOCK_TIMEOUT asks for: seconds, fractions allowed; a
// negative value means "off". Unset or unreadable gives the default.
double LockTimeoutSeconds(const char* setting);

}  // namespace caldex

#endif  // CALDEX_COMMON_RUN_LOCK_H_
