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
#include "watcher/messages.h"

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  line->AddPrintable(host.view());
}

void UnwatchDirectory(WatchedDirectory* dir, int inotify_fd) {
  if (dir->watch >= 0) inotify_rm_watch(inotify_fd, dir->watch);
  if (dir->fd >= 0) close(dir->fd);
  dir->watch = -1;
  dir->fd = -1;
}

bool WatchDirectory(WatchedDirectory* dir, int inotify_fd) {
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
      LineBuilder bits;
      DescribeWriteBits(kind.st_mode & 07777, &bits, kAndNoStickyBit);
      line.Format(kCannotWatchOpenToOthers, {LinePart::Printable(dir->host.view()), bits.view()});
      SayAbout(*dir, line.view());
    }
    dir->said_open = true;
    dir->said_missing = true;
    dir->said_link = false;
    return false;
  }
  dir->said_open = false;  // said again should it come back open to others
  if (dir->fd >= 0) {
    char by_descriptor[32];
    snprintf(by_descriptor, sizeof(by_descriptor), "/proc/self/fd/%d", dir->fd);
    dir->watch = inotify_add_watch(inotify_fd, by_descriptor, kDirectoryEvents);
    if (dir->watch < 0 && errno == ENOENT) {
      dir->watch =
          inotify_add_watch(inotify_fd, dir->host.c_str(), kDirectoryEvents | IN_DONT_FOLLOW);
      struct stat named;
      if (dir->watch >= 0 &&
          (fstatat(AT_FDCWD, dir->host.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
           kind.st_dev != named.st_dev || kind.st_ino != named.st_ino)) {
        inotify_rm_watch(inotify_fd, dir->watch);
        dir->watch = -1;
        errno = ENOENT;
      }
    }
    error = errno;
    if (dir->watch >= 0) {
      LineBuilder host;
      AddHostDirectory(dir->host, &host);
      line.Format(dir->said_missing ? kDirectoryBack : kWatching, {host.view()});
      SayAbout(*dir, line.view());
      dir->said_missing = false;
      dir->said_link = false;
      dir->needs_scan = true;
      return true;
    }
    UnwatchDirectory(dir, inotify_fd);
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
