#include "watcher/supervised_child.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "watcher/caldex_run.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"

namespace caldex {
namespace {

// Reaps `pid`, the leader of a process group, when it has ended, killing
// what is left of its group first; true then, with its status. Seen ended
// but not yet reaped, the process id cannot be taken by another process, so
// the kill reaches only the group's own processes, which must not outlive
// their leader.
bool ReapGroup(pid_t pid, int* status) {
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid) {
    return false;
  }
  kill(-pid, SIGKILL);
  pid_t got;
  do {
    got = waitpid(pid, status, 0);
  } while (got < 0 && errno == EINTR);
  return true;
}

}  // namespace

void SupervisedChild::Drain() {
  char buffer[4096];
  while (output_fd_ >= 0) {
    const ssize_t got = read(output_fd_, buffer, sizeof(buffer));
    if (got > 0) {
      relay_.Feed(buffer, static_cast<size_t>(got));
      Keep(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    close(output_fd_);
    output_fd_ = -1;
  }
}

bool SupervisedChild::Check(ChildEnd* end) {
  if (!active_) return false;
  if (!exited_) exited_ = ReapGroup(pid_, &status_);
  if (!exited_) {
    if (!killed_ && MillisecondsBetween(Now(), deadline_) <= 0) {
      KillChildGroup(pid_);
      killed_ = true;
      SayKilled();
    }
    return false;
  }
  Drain();
  // A process the child left behind may hold the pipe open; what it
  // writes later is not the child's.
  if (output_fd_ >= 0) {
    close(output_fd_);
    output_fd_ = -1;
  }
  relay_.Finish();
  *end = ChildEnd();
  end->timed_out = killed_;
  if (WIFEXITED(status_)) {
    end->exit_status = WEXITSTATUS(status_);
  } else if (WIFSIGNALED(status_)) {
    end->signal = WTERMSIG(status_);
  }
  active_ = false;
  return true;
}

}  // namespace caldex
