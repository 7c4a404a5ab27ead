#include <windows.h>

#include <new>

#include "watcher/host_events.h"
#include "watcher/monotonic_clock.h"
#include "watcher/supervised_child.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

// After the child's end, its pipe's end is waited for this long: every
// process of its job is killed then, so it comes at once unless a process
// outside the job holds the pipe.
constexpr long kOutputEndWaitMs = 2000;

OVERLAPPED* PendingRead(unsigned char* storage) {
  return std::launder(reinterpret_cast<OVERLAPPED*>(storage));
}

}  // namespace

// The pipe is tied to the wait's completion port, and the process's end
// wakes the wait, once for each child; then the first read starts.
void SupervisedChild::WatchOutput(HostEvents* events, size_t slot) {
  static_assert(sizeof(OVERLAPPED) <= sizeof(overlapped_));
  static_assert(alignof(OVERLAPPED) <= 8);
  if (!active_ || output_watched_) return;
  output_watched_ = true;
  end_wake_ = events->WakeOnChildEnd(child_.process);
  if (!events->WatchChildOutput(slot, output_)) {
    CloseOutput();
    return;
  }
  StartRead();
}

// A read that completes at once posts its packet too, like one that waits.
void SupervisedChild::StartRead() {
  OVERLAPPED* overlapped = new (overlapped_) OVERLAPPED();
  if (ReadFile(AsHandle(output_), buffer_, sizeof(buffer_), nullptr, overlapped) ||
      GetLastError() == ERROR_IO_PENDING) {
    read_pending_ = true;
    return;
  }
  CloseOutput();
}

void SupervisedChild::CloseOutput() {
  if (output_ == kNoHandle) return;
  if (read_pending_) {
    // The cancelled read still posts its packet, which is passed over.
    CancelIoEx(AsHandle(output_), PendingRead(overlapped_));
    DWORD ignored = 0;
    GetOverlappedResult(AsHandle(output_), PendingRead(overlapped_), &ignored, TRUE);
    ++stale_completions_;
    read_pending_ = false;
  }
  CloseHandle(AsHandle(output_));
  output_ = kNoHandle;
}

// A read of the pipe completed (failed at its end): relays what came and
// starts the next read.
void SupervisedChild::ReadOutput() {
  if (stale_completions_ > 0) {
    --stale_completions_;
    return;
  }
  read_pending_ = false;
  if (!active_ || output_ == kNoHandle) return;
  DWORD bytes = 0;
  if (!GetOverlappedResult(AsHandle(output_), PendingRead(overlapped_), &bytes, FALSE)) {
    CloseOutput();  // the pipe's end: every writer has closed it
    return;
  }
  relay_.Feed(buffer_, bytes);
  Keep(buffer_, bytes);
  StartRead();
}

bool SupervisedChild::Reap() {
  if (WaitForSingleObject(AsHandle(child_.process), 0) != WAIT_OBJECT_0) return false;
  DWORD exit_code = 0;
  GetExitCodeProcess(AsHandle(child_.process), &exit_code);
  // Whatever it left running ends with it.
  if (child_.job != kNoHandle) TerminateJobObject(AsHandle(child_.job), 1);
  ended_at_ = Now();
  // Windows has no signals: a process that an exception ended has its code
  // (0xC0000005 and the like) as its exit code, shown as 255, as a shell
  // shows an exit code beyond its eight bits.
  end_.exit_status = exit_code > 0xffff ? 255 : static_cast<int>(exit_code);
  return true;
}

// A process outside the job may hold the pipe open: its end is waited for
// a while only.
bool SupervisedChild::OutputOver() {
  return output_ == kNoHandle || MillisecondsBetween(ended_at_, Now()) >= kOutputEndWaitMs;
}

void SupervisedChild::Release() {
  if (end_wake_ != kNoHandle) UnregisterWaitEx(AsHandle(end_wake_), INVALID_HANDLE_VALUE);
  end_wake_ = kNoHandle;
  if (child_.job != kNoHandle) CloseHandle(AsHandle(child_.job));
  CloseHandle(AsHandle(child_.process));
  child_ = ChildProcess();
}

}  // namespace caldex
