#include "watcher/watched_directory.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>

#include "watcher/config_check.h"
#include "watcher/messages.h"

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  line->AddPrintable(host.view());
}

void UnwatchDirectory(WatchedDirectory* dir, int inotify_fd) {
  if (dir->watch >= 0) inotify_rm_watch(inotify_fd, dir->watch);
  dir->directory.Close();
  dir->watch = -1;
}

bool WatchDirectory(WatchedDirectory* dir, int inotify_fd) {
  LineBuilder line;
  ResolvedPath resolved;
  FileStatus kind;
  const bool opened = dir->directory.Open(dir->name, &resolved, &kind);
  int error = errno;
  dir->host = resolved.host;
  if (opened && (kind.mode & (S_IWGRP | S_IWOTH)) != 0 && (kind.mode & S_ISVTX) == 0) {
    dir->directory.Close();
    if (!dir->said_open) {
      line.Add(kCannotWatch).AddPrintable(dir->host.view()).Add(kWatchedDirectoryHasThe);
      DescribeWriteBits(kind.mode, &line, kAndNoStickyBit);
      line.Add(kChmodSticky).Add(kLookingEverySecond);
      SayAbout(*dir, line.view());
    }
    dir->said_open = true;
    dir->said_missing = true;
    dir->said_link = false;
    return false;
  }
  dir->said_open = false;  // said again should it come back open to others
  if (dir->directory.is_open()) {
    char by_descriptor[32];
    snprintf(by_descriptor, sizeof(by_descriptor), "/proc/self/fd/%d",
             static_cast<int>(dir->directory.handle()));
    dir->watch = inotify_add_watch(inotify_fd, by_descriptor, kDirectoryEvents);
    if (dir->watch < 0 && errno == ENOENT) {
      dir->watch =
          inotify_add_watch(inotify_fd, dir->host.c_str(), kDirectoryEvents | IN_DONT_FOLLOW);
      FileStatus named;
      if (dir->watch >= 0 && (!HostPathStatus(dir->host, false, &named) ||
                              kind.identity.device != named.identity.device ||
                              kind.identity.inode != named.identity.inode)) {
        inotify_rm_watch(inotify_fd, dir->watch);
        dir->watch = -1;
        errno = ENOENT;
      }
    }
    error = errno;
    if (dir->watch >= 0) {
      line.Add(dir->said_missing ? kDirectoryBack : kWatching);
      AddHostDirectory(dir->host, &line);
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

long WallClockSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long>(now.tv_sec);
}

}  // namespace caldex
