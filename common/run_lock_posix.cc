#include "common/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "common/console.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/messages.h"

namespace caldex {
namespace {

void OnAlarm(int) {}

constexpr long kWakeMicroseconds = 50000;
constexpr mode_t kLockFileMode = 0660;

long MicrosecondsUntil(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(deadline.tv_sec - now.tv_sec) * 1000000L +
         (deadline.tv_nsec - now.tv_nsec) / 1000L;
}

// Waits for the lock until the deadline. The timer fires again every
// kWakeMicroseconds: a single alarm that arrived just before flock began to
// wait would be lost, and the wait would then never end.
LockWait WaitForLock(int fd, int operation, double seconds) {
  struct sigaction action = {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: the alarm interrupts the wait
  sigemptyset(&action.sa_mask);
  struct sigaction previous;
  sigaction(SIGALRM, &action, &previous);
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  const long total = static_cast<long>(seconds * 1e6);
  deadline.tv_sec += total / 1000000L;
  deadline.tv_nsec += (total % 1000000L) * 1000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  const long first = total < kWakeMicroseconds ? (total > 0 ? total : 1) : kWakeMicroseconds;
  struct itimerval timer = {};
  timer.it_value.tv_usec = first;
  timer.it_interval.tv_usec = kWakeMicroseconds;
  setitimer(ITIMER_REAL, &timer, nullptr);
  int result;
  do {
    result = flock(fd, operation);
  } while (result != 0 && errno == EINTR && MicrosecondsUntil(deadline) > 0);
  const bool timed_out = result != 0 && errno == EINTR;
  const struct itimerval stop = {};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  if (result == 0) return LockWait::kTaken;
  return timed_out ? LockWait::kTimedOut : LockWait::kFailed;
}

// Takes an flock lock on the open lock file `fd`, waiting as TakeLock says.
LockWait TakeLock(int fd, LockKind kind, double seconds) {
  const int operation = kind == LockKind::kShared ? LOCK_SH : LOCK_EX;
  if (flock(fd, operation | LOCK_NB) == 0) return LockWait::kTaken;
  if (errno != EWOULDBLOCK) return LockWait::kFailed;
  if (seconds <= 0) return LockWait::kTimedOut;
  return WaitForLock(fd, operation, seconds);
}

}  // namespace

LockWait TakeLock(const BoardFile& lock_file, LockKind kind, double seconds) {
  return TakeLock(lock_file.descriptor(), kind, seconds);
}

namespace {

void SayGoingOnWithoutTheLock(std::string_view why) {
  TheConsole().Write(why);
  TheConsole().Write(kGoingOnWithoutTheLock);
  TheConsole().NewLine();
}

}  // namespace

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

// Opens the lock file and takes the lock; the descriptor that holds it, or
// -1 when the run goes on without it.
int OpenAndLock() {
  const double timeout = LockTimeoutSeconds(getenv("CALDEX_LOCK_TIMEOUT"));
  if (timeout < 0) return -1;

  // flock needs no write access, so the lock file is opened for reading:
  // a link there cannot make the run open some other file for writing, and a
  // new lock file is only for the board's users and group to hold.
  ResolvedPath resolved;
  int fd = OpenBoardFile(kRunLockFile, O_RDONLY | O_CREAT | kOpenFlags, kLockFileMode, &resolved);
  // Opened for reading, a directory would open too; it is no lock file.
  struct stat info;
  if (fd >= 0 && (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    close(fd);
    fd = -1;
    errno = EISDIR;
  }
  if (fd < 0) {
    // Without the directory the list cannot be loaded either, and that step
    // reports it; anything else in the way of the lock is said here.
    if (errno != ENOENT) {
      SayGoingOnWithoutTheLock(kLockFileUnusable);
      const CountedString<160> why = OpenFailureLine(kRunLockFile, resolved);
      if (!why.empty()) {
        TheConsole().Write(why.view());
        TheConsole().NewLine();
      }
    }
    return -1;
  }
  // What the run has shown so far goes out first: a wait of seconds must
  // not look like a hang on the node's screen.
  TheConsole().Flush();
  const LockWait outcome = TakeLock(fd, LockKind::kExclusive, timeout);
  if (outcome == LockWait::kTaken) return fd;
  close(fd);
  SayGoingOnWithoutTheLock(outcome == LockWait::kTimedOut ? kListLockedByAnotherNode
                                                          : kLockFileUnusable);
  return -1;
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
