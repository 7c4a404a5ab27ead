// The run lock on Linux: flock, with its wait bounded by a timer.
#include "common/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "common/file_ops.h"

namespace caldex {
namespace {

void OnAlarm(int) {}

constexpr long kWakeMicroseconds = 50000;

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
  return TakeLock(static_cast<int>(lock_file.handle()), kind, seconds);
}

LockWait TryLockLeavingReadable(const BoardFile& file) {
  return TakeLock(static_cast<int>(file.handle()), LockKind::kExclusive, 0);
}

}  // namespace caldex
