#include "watcher/watched_directory.h"

#include <errno.h>
#include <sys/stat.h>

#include <ctime>

#include "watcher/config_check.h"
#include "watcher/host_events.h"
#include "watcher/messages.h"

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  line->AddPrintable(host.view());
}

void UnwatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  events->Unwatch(dir->index);
  dir->directory.Close();
  dir->watched = false;
}

bool WatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  LineBuilder line;
  ResolvedPath resolved;
  FileStatus kind;
  const bool opened = dir->directory.Open(dir->name, &resolved, &kind);
  int error = errno;
  dir->host = resolved.host;
  if (opened && (kind.mode & (S_IWGRP | S_IWOTH)) != 0 && (kind.mode & S_ISVTX) == 0) {
    dir->directory.Close();
    if (!dir->said_open) {
      LineBuilder bits;
      DescribeWriteBits(kind.mode, &bits, kAndNoStickyBit);
      line.Format(kCannotWatchOpenToOthers, {LinePart::Printable(dir->host.view()), bits.view()});
      SayAbout(*dir, line.view());
    }
    dir->said_open = true;
    dir->said_missing = true;
    dir->said_link = false;
    return false;
  }
  dir->said_open = false;  // said again should it come back open to others
  if (opened) {
    if (events->Watch(dir->index, dir->directory.handle(), dir->host, kind.identity)) {
      SayWatching(dir);
      return true;
    }
    error = errno;
    UnwatchDirectory(dir, events);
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
