#include <errno.h>
#include <stdio.h>

#include <cstdlib>

#include "watcher/node_claim.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

// The lock is on one byte far past the file's end, so that the process id
// in the file stays readable to a second watcher.
constexpr DWORD kLockOffsetHigh = 1;

}  // namespace

NodeLockResult NodeLock::Take(const WatchedDirectory& dir, unsigned long* other_process) {
  Release();
  *other_process = 0;
  static wchar_t path[kWidePathCapacity];
  if (!EntryPath(dir, kNodeLockName, path, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return NodeLockResult::kUnusable;
  }
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return NodeLockResult::kUnusable;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(handle);
    errno = EPERM;
    return NodeLockResult::kUnusable;
  }
  OVERLAPPED at = {};
  at.OffsetHigh = kLockOffsetHigh;
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      char text[24] = {};
      DWORD got = 0;
      OVERLAPPED start = {};
      if (ReadFile(handle, text, sizeof(text) - 1, &got, &start)) {
        text[got] = '\0';
        *other_process = strtoul(text, nullptr, 10);
      }
      CloseHandle(handle);
      return NodeLockResult::kHeldElsewhere;
    }
    CloseHandle(handle);
    SetErrnoFromWindows(error);
    return NodeLockResult::kUnusable;
  }
  char text[24];
  const int length = snprintf(text, sizeof(text), "%lu\r\n", GetCurrentProcessId());
  DWORD written = 0;
  OVERLAPPED start = {};
  // The number is for the lines of a second watcher; the lock holds without it.
  if (WriteFile(handle, text, static_cast<DWORD>(length), &written, &start)) {
    LARGE_INTEGER end;
    end.QuadPart = length;
    if (SetFilePointerEx(handle, end, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
  }
  handle_ = handle;
  return NodeLockResult::kHeld;
}

void NodeLock::Release() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

bool RenameEntryNoReplace(const WatchedDirectory& dir, const char* from, const char* to) {
  static wchar_t from_path[kWidePathCapacity];
  static wchar_t to_path[kWidePathCapacity];
  if (!EntryPath(dir, from, from_path, kWidePathCapacity) ||
      !EntryPath(dir, to, to_path, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (MoveFileExW(from_path, to_path, 0)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    errno = EEXIST;
    return false;
  }
  SetErrnoFromWindows(error);
  return false;
}

}  // namespace caldex
