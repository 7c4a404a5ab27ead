#include "watcher/watched_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/file_ops.h"
#include "watcher/config_check.h"
#include "watcher/host_events.h"
#include "watcher/messages.h"

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  line->AddPrintable(host.view());
}

void UnwatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  events->Unwatch(dir->index);
  if (dir->fd >= 0) close(dir->fd);
  dir->watched = false;
  dir->fd = -1;
}

bool WatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  LineBuilder line;
  ResolvedPath resolved;
  // Without O_DIRECTORY, which would fail on a link before the link is
  // looked at; a name that is no directory is refused after the open.
  dir->fd = OpenBoardFile(dir->name, O_RDONLY | kOpenFlags, 0, &resolved);
  int error = errno;
  dir->host = resolved.host;
  struct stat kind;
  if (dir->fd >= 0 && (fstat(dir->fd, &kind) != 0 || !S_ISDIR(kind.st_mode))) {
    close(dir->fd);
    dir->fd = -1;
    error = ENOTDIR;
  }
  if (dir->fd >= 0 && (kind.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (kind.st_mode & S_ISVTX) == 0) {
    close(dir->fd);
    dir->fd = -1;
    if (!dir->said_open) {
      line.Add(kCannotWatch).AddPrintable(dir->host.view()).Add(kWatchedDirectoryHasThe);
      DescribeWriteBits(kind.st_mode & 07777, &line, kAndNoStickyBit);
      line.Add(kChmodSticky).Add(kLookingEverySecond);
      SayAbout(*dir, line.view());
    }
    dir->said_open = true;
    dir->said_missing = true;
    dir->said_link = false;
    return false;
  }
  dir->said_open = false;  // said again should it come back open to others
  if (dir->fd >= 0) {
    if (events->Watch(dir->index, dir->fd, dir->host, IdentityOf(kind))) {
      SayWatching(dir);
      return true;
    }
    error = errno;
    UnwatchDirectory(dir, events);
  }
  SayWatchFailure(dir, resolved, error);
  return false;
}

bool RenameEntry(const WatchedDirectory& dir, const char* from, const char* to) {
  return renameat(dir.fd, from, dir.fd, to) == 0;
}

bool EntryIdentity(const WatchedDirectory& dir, const char* name, FileIdentity* identity) {
  struct stat info;
  if (fstatat(dir.fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *identity = IdentityOf(info);
  return true;
}

bool RemoveEntry(const WatchedDirectory& dir, const char* name) {
  return unlinkat(dir.fd, name, 0) == 0;
}

long WallClockSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long>(now.tv_sec);
}

// The entries are read with getdents64 into the reader's fixed buffer.
DirectoryEntries::DirectoryEntries(const WatchedDirectory& dir)
    : rewound_(lseek(dir.fd, 0, SEEK_SET) == 0), reader_(dir.fd) {}

bool DirectoryEntries::Next(std::string_view* name) {
  return rewound_ && reader_.Next(name);
}

}  // namespace caldex
