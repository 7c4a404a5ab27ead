#include <errno.h>

#include <cstring>
#include <ctime>

#include "common/board_file.h"
#include "watcher/host_events.h"
#include "watcher/messages.h"
#include "watcher/watched_directory.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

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

void UnwatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  events->Unwatch(dir->index);
  dir->watched = false;
}

bool WatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  ResolvedPath resolved;
  int error = 0;
  bool watched = false;
  {
    const BoardFile checked = BoardFile::Open(dir->name, OpenMode::kDirectory, &resolved);
    dir->host = resolved.host;
    FileStatus status;
    if (!checked.is_open()) {
      error = ErrnoOfOpenProblem();
    } else if (!checked.Status(&status) || status.kind != FileKind::kDirectory) {
      error = ENOTDIR;
    } else {
      watched = events->Watch(dir->index, kNoHandle, dir->host, status.identity);
      error = errno;
    }
  }
  if (watched) {
    SayWatching(dir);
    return true;
  }
  SayWatchFailure(dir, resolved, error);
  return false;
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
