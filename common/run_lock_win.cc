// The run lock on Windows: LockFileEx on the whole lock file. A lock that
// cannot be had at once is asked for again every few milliseconds until the
// timeout, the bound of the Linux wait: a blocking LockFileEx could not be
// given up when the time is over.
#include "common/board_file_win.h"
#include "common/run_lock.h"

namespace caldex {
namespace {

constexpr DWORD kRetryMilliseconds = 10;

bool TryLock(HANDLE file, LockKind kind, DWORD* error) {
  OVERLAPPED whole = {};
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) return true;
  *error = GetLastError();
  return false;
}

}  // namespace

LockWait TakeLock(const BoardFile& lock_file, LockKind kind, double seconds) {
  HANDLE file = AsHandle(lock_file.handle());
  DWORD error = 0;
  if (TryLock(file, kind, &error)) return LockWait::kTaken;
  if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return LockWait::kFailed;
  if (seconds <= 0) return LockWait::kTimedOut;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  while (GetTickCount64() < deadline) {
    Sleep(kRetryMilliseconds);
    if (TryLock(file, kind, &error)) return LockWait::kTaken;
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) return LockWait::kFailed;
  }
  return LockWait::kTimedOut;
}

LockWait TryLockLeavingReadable(const BoardFile& file) {
  OVERLAPPED at = {};
  at.OffsetHigh = 1;  // 4 GiB on: a lock that covered the file would keep reads out
  if (LockFileEx(AsHandle(file.handle()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                 0, &at)) {
    return LockWait::kTaken;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return LockWait::kTimedOut;
  SetErrnoFromWindows(error);
  return LockWait::kFailed;
}

}  // namespace caldex
