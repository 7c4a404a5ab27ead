#include "watcher/supervised_child.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "watcher/host_events.h"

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

// The pipe is polled in each wait while it is open; SIGCHLD wakes the wait
// at the child's end.
void SupervisedChild::WatchOutput(HostEvents* events, size_t slot) {
  events->WatchChildOutput(slot, active_ ? output_ : kNoHandle);
}

// Reads what the pipe holds now.
void SupervisedChild::ReadOutput() {
  while (output_ != kNoHandle) {
    const ssize_t got = read(static_cast<int>(output_), buffer_, sizeof(buffer_));
    if (got > 0) {
      relay_.Feed(buffer_, static_cast<size_t>(got));
      Keep(buffer_, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    CloseOutput();
  }
}

bool SupervisedChild::Reap() {
  int status = 0;
  if (!ReapGroup(static_cast<pid_t>(child_.process), &status)) return false;
  if (WIFEXITED(status)) {
    end_.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end_.signal = WTERMSIG(status);
  }
  return true;
}

// Its output is what the pipe holds once it has ended.
bool SupervisedChild::OutputOver() {
  ReadOutput();
  return true;
}

void SupervisedChild::StartRead() {}

void SupervisedChild::CloseOutput() {
  if (output_ == kNoHandle) return;
  close(static_cast<int>(output_));
  output_ = kNoHandle;
}

void SupervisedChild::Release() {}

}  // namespace caldex
