#include "watcher/caldex_run.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"
#include "watcher/supervised_child.h"
#include "watcher/watched_directory.h"

namespace caldex {
namespace {

// After the child's end, its pipe's end is waited for this long: every
// process of its job is killed then, so it comes at once unless a process
// outside the job holds the pipe.
constexpr long kOutputEndWaitMs = 2000;

// Runs on a thread of the pool when the child's process ends, and wakes
// the watcher's wait.
void CALLBACK ChildEnded(void* port, BOOLEAN /*timed_out*/) {
  PostQueuedCompletionStatus(static_cast<HANDLE>(port), 0, kChildEndedKey, nullptr);
}

}  // namespace

void SupervisedChild::WatchOutput(HANDLE port, ULONG_PTR key) {
  if (!active_ || output_watched_) return;
  output_watched_ = true;
  RegisterWaitForSingleObject(&wait_, child_.process, ChildEnded, port, INFINITE,
                              WT_EXECUTEONLYONCE);
  if (CreateIoCompletionPort(output_, port, key, 0) == nullptr) {
    CloseOutput();
    return;
  }
  StartRead();
}

// A read that completes at once posts its packet too, like one that waits.
void SupervisedChild::StartRead() {
  overlapped_ = OVERLAPPED();
  if (ReadFile(output_, buffer_, sizeof(buffer_), nullptr, &overlapped_) ||
      GetLastError() == ERROR_IO_PENDING) {
    read_pending_ = true;
    return;
  }
  CloseOutput();
}

void SupervisedChild::CloseOutput() {
  if (output_ == INVALID_HANDLE_VALUE) return;
  if (read_pending_) {
    // The cancelled read still posts its packet, which is passed over.
    CancelIoEx(output_, &overlapped_);
    DWORD ignored = 0;
    GetOverlappedResult(output_, &overlapped_, &ignored, TRUE);
    ++stale_completions_;
    read_pending_ = false;
  }
  CloseHandle(output_);
  output_ = INVALID_HANDLE_VALUE;
}

void SupervisedChild::ReadCompleted(bool ok, DWORD bytes) {
  if (stale_completions_ > 0) {
    --stale_completions_;
    return;
  }
  read_pending_ = false;
  if (!active_ || output_ == INVALID_HANDLE_VALUE) return;
  if (!ok) {
    CloseOutput();  // the pipe's end: every writer has closed it
    return;
  }
  relay_.Feed(buffer_, bytes);
  Keep(buffer_, bytes);
  StartRead();
}

bool SupervisedChild::AwaitingOutputEnd() const {
  return active_ && exited_ && output_ != INVALID_HANDLE_VALUE;
}

bool SupervisedChild::Check(ChildEnd* end) {
  if (!active_) return false;
  if (!exited_ && WaitForSingleObject(child_.process, 0) == WAIT_OBJECT_0) {
    exited_ = true;
    GetExitCodeProcess(child_.process, &exit_code_);
    // Whatever it left running ends with it.
    if (child_.job != nullptr) TerminateJobObject(child_.job, 1);
    ended_at_ = Now();
  }
  if (!exited_) {
    if (!killed_ && MillisecondsBetween(Now(), deadline_) <= 0) {
      KillChildGroup(child_);
      killed_ = true;
      SayKilled();
    }
    return false;
  }
  if (output_ != INVALID_HANDLE_VALUE && MillisecondsBetween(ended_at_, Now()) < kOutputEndWaitMs) {
    return false;
  }
  // A process outside the job may hold the pipe open; what it writes later
  // is not the child's.
  CloseOutput();
  relay_.Finish();
  if (wait_ != nullptr) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);
  wait_ = nullptr;
  if (child_.job != nullptr) CloseHandle(child_.job);
  CloseHandle(child_.process);
  child_ = ChildProcess();
  *end = ChildEnd();
  end->timed_out = killed_;
  // Windows has no signals: a process that an exception ended has its code
  // (0xC0000005 and the like) as its exit code, shown as 255, as a shell
  // shows an exit code beyond its eight bits.
  end->exit_status = exit_code_ > 0xffff ? 255 : static_cast<int>(exit_code_);
  active_ = false;
  return true;
}

}  // namespace caldex
