#include "updater/run_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "common/console.h"
#include "common/dos_path.h"
#include "common/file_ops.h"

namespace caldex {
namespace {

void OnAlarm(int) {}

// Waits for the lock until a timer interrupts the wait.
bool WaitForLock(int fd, double seconds) {
  struct sigaction action = {};
  action.sa_handler = OnAlarm;  // no SA_RESTART: the alarm ends the wait
  sigemptyset(&action.sa_mask);
  struct sigaction previous;
  sigaction(SIGALRM, &action, &previous);
  struct itimerval timer = {};
  const long whole = static_cast<long>(seconds);
  timer.it_value.tv_sec = whole;
  timer.it_value.tv_usec = static_cast<long>((seconds - static_cast<double>(whole)) * 1e6);
  if (timer.it_value.tv_sec == 0 && timer.it_value.tv_usec == 0) timer.it_value.tv_usec = 1;
  setitimer(ITIMER_REAL, &timer, nullptr);
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR && getitimer(ITIMER_REAL, &timer) == 0 &&
           (timer.it_value.tv_sec != 0 || timer.it_value.tv_usec != 0));
  const struct itimerval stop = {};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  return result == 0;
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

bool AcquireRunLock() {
  static int held_fd = -1;
  if (held_fd >= 0) return true;
  const double timeout = LockTimeoutSeconds(getenv("CALDEX_LOCK_TIMEOUT"));
  if (timeout < 0) return false;

  HostPath host;
  int fd = OpenDosPath(kRunLockFile, O_RDWR | O_CREAT | kOpenFlags, 0666, &host);
  // A read-only lock file in a shared directory still takes a lock.
  if (fd < 0 && errno == EACCES) fd = OpenDosPath(kRunLockFile, O_RDONLY | kOpenFlags, 0, &host);
  if (fd < 0) {
    // Without the directory the list cannot be loaded either; that step
    // reports it.
    TheConsole().ClearFileErrorHint();
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 || (errno == EWOULDBLOCK && WaitForLock(fd, timeout))) {
    held_fd = fd;  // held until the process ends
    return true;
  }
  close(fd);
  TheConsole().Write("Caller list locked by another node, going on without the lock...");
  TheConsole().NewLine();
  return false;
}

}  // namespace caldex
