#include <errno.h>

#include <cstring>
#include <ctime>

#include "common/board_file.h"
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

int ErrnoOfOpenProblem() {
  switch (LastOpenProblem()) {
    case OpenProblem::kMissing:
      return ENOENT;
    case OpenProblem::kNotADirectory:
      return ENOTDIR;
    case OpenProblem::kLinkNotFollowed:
      return ELOOP;
    case OpenProblem::kOther:
      break;
  }
  return EACCES;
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
  dir->handle = INVALID_HANDLE_VALUE;
  dir->watching = false;
  dir->settle_deadline_ms = 0;
}

bool WatchDirectory(WatchedDirectory* dir, HANDLE port) {
  LineBuilder line;
  ResolvedPath resolved;
  int error = 0;
  {
    const BoardFile checked = BoardFile::Open(dir->name, OpenMode::kDirectory, &resolved);
    dir->host = resolved.host;
    FileStatus status;
    if (!checked.is_open()) {
      error = ErrnoOfOpenProblem();
    } else if (!checked.Status(&status) || status.kind != FileKind::kDirectory) {
      error = ENOTDIR;
    } else {
      dir->handle = OpenForChanges(dir->host, status.identity);
      error = errno;
    }
  }
  if (dir->handle != INVALID_HANDLE_VALUE) {
    if (CreateIoCompletionPort(dir->handle, port, dir->index, 0) != nullptr &&
        StartChangeRead(dir)) {
      dir->watching = true;
      LineBuilder host;
      AddHostDirectory(dir->host, &host);
      line.Format(dir->said_missing ? kDirectoryBack : kWatching, {host.view()});
      SayAbout(*dir, line.view());
      dir->said_missing = false;
      dir->said_link = false;
      dir->needs_scan = true;
      return true;
    }
    SetErrnoFromWindows(GetLastError());
    error = errno;
    UnwatchDirectory(dir, port);
  }
  SayWatchFailure(dir, resolved, error);
  return false;
}

bool ContinueWatching(WatchedDirectory* dir) {
  return StartChangeRead(dir);
}

bool RenameEntry(const WatchedDirectory& dir, const char* from, const char* to) {
  static wchar_t from_path[kWidePathCapacity];
  static wchar_t to_path[kWidePathCapacity];
  if (!EntryPath(dir, from, from_path, kWidePathCapacity) ||
      !EntryPath(dir, to, to_path, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (MoveFileExW(from_path, to_path, MOVEFILE_REPLACE_EXISTING)) return true;
  SetErrnoFromWindows(GetLastError());
  return false;
}

bool EntryIdentity(const WatchedDirectory& dir, const char* name, FileIdentity* identity) {
  static wchar_t path[kWidePathCapacity];
  if (!EntryPath(dir, name, path, kWidePathCapacity)) return false;
  const HANDLE handle = CreateFileW(
      path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool looked = GetFileInformationByHandle(handle, &info) != 0;
  CloseHandle(handle);
  if (looked) *identity = IdentityOf(info);
  return looked;
}

bool RemoveEntry(const WatchedDirectory& dir, const char* name) {
  static wchar_t path[kWidePathCapacity];
  if (!EntryPath(dir, name, path, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return false;
  }
  // The name itself, never what a link there leads to.
  return DeleteName(path);
}

long WallClockSeconds() {
  return static_cast<long>(time(nullptr));
}

DirectoryEntries::DirectoryEntries(const WatchedDirectory& dir) {
  static wchar_t pattern[kWidePathCapacity];
  if (!EntryPath(dir, "*", pattern, kWidePathCapacity)) return;
  find_ = FindFirstFileExW(pattern, FindExInfoBasic, &found_, FindExSearchNameMatch, nullptr, 0);
  have_found_ = find_ != INVALID_HANDLE_VALUE;
}

DirectoryEntries::~DirectoryEntries() {
  if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
}

bool DirectoryEntries::Next(std::string_view* name) {
  while (have_found_) {
    const size_t length =
        ToNarrow(found_.cFileName, wcslen(found_.cFileName), name_, sizeof(name_));
    have_found_ = FindNextFileW(find_, &found_) != 0;
    if (length > 0) {
      *name = std::string_view(name_, length);
      return true;
    }
  }
  return false;
}

}  // namespace caldex
