#include <errno.h>

#include <cstring>
#include <ctime>

#include "watcher/messages.h"
#include "watcher/watched_directory.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

// Starts the next ReadDirectoryChangesW; its completion comes through the
// port under the directory's index.
bool StartChangeRead(WatchedDirectory* dir) {
  dir->overlapped = OVERLAPPED();
  if (!ReadDirectoryChangesW(dir->handle, dir->changes, sizeof(dir->changes), FALSE,
                             kDirectoryChanges, nullptr, &dir->overlapped, nullptr)) {
    return false;
  }
  dir->read_pending = true;
  return true;
}

// Opens the host directory for watching, without following a reparse point
// in its place; INVALID_HANDLE_VALUE with errno set when it is none.
HANDLE OpenForChanges(const HostPath& host, const FileIdentity& checked) {
  static wchar_t wide[kWidePathCapacity];
  if (!ToWide(host.view(), wide, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = CreateFileW(
      wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  // The directory the link rule let through, and no other put in its place
  // between the two opens.
  const FileIdentity opened = IdentityOf(info);
  if (opened.device != checked.device || opened.inode != checked.inode) {
    CloseHandle(handle);
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  HostPath shown;
  for (char c : host.view()) shown.Append(std::string_view(c == '/' ? "\\" : &c, 1));
  line->AddPrintable(shown.view());
}

void UnwatchDirectory(WatchedDirectory* dir, HANDLE /*port*/) {
  if (dir->handle != INVALID_HANDLE_VALUE) {
    if (dir->read_pending) {
      // The cancelled read still posts its packet, which is passed over.
      CancelIoEx(dir->handle, &dir->overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(dir->handle, &dir->overlapped, &ignored, TRUE);
      ++dir->stale_completions;
      dir->read_pending = false;
    }
    CloseHandle(dir->handle);
  }
  dir->directory.Close();
  dir->handle = INVALID_HANDLE_VALUE;
  dir->watching = false;
  dir->settle_deadline_ms = 0;
}

bool WatchDirectory(WatchedDirectory* dir, HANDLE port) {
  LineBuilder line;
  ResolvedPath resolved;
  FileStatus status;
  const bool opened = dir->directory.Open(dir->name, &resolved, &status);
  int error = errno;
  dir->host = resolved.host;
  if (opened) {
    dir->handle = OpenForChanges(dir->host, status.identity);
    error = errno;
  }
  if (dir->handle != INVALID_HANDLE_VALUE) {
    if (CreateIoCompletionPort(dir->handle, port, dir->index, 0) != nullptr &&
        StartChangeRead(dir)) {
      dir->watching = true;
      line.Add(dir->said_missing ? kDirectoryBack : kWatching);
      AddHostDirectory(dir->host, &line);
      SayAbout(*dir, line.view());
      dir->said_missing = false;
      dir->said_link = false;
      dir->needs_scan = true;
      return true;
    }
    SetErrnoFromWindows(GetLastError());
    error = errno;
  }
  UnwatchDirectory(dir, port);
  SayWatchFailure(dir, resolved, error);
  return false;
}

bool ContinueWatching(WatchedDirectory* dir) {
  return StartChangeRead(dir);
}

long WallClockSeconds() {
  return static_cast<long>(time(nullptr));
}

}  // namespace caldex
