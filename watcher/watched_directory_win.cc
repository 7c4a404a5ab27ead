#include <errno.h>

#include <ctime>

#include "watcher/host_events.h"
#include "watcher/messages.h"
#include "watcher/watched_directory.h"

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  HostPath shown;
  for (char c : host.view()) shown.Append(std::string_view(c == '/' ? "\\" : &c, 1));
  line->AddPrintable(shown.view());
}

void UnwatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  events->Unwatch(dir->index);
  dir->directory.Close();
  dir->watched = false;
}

bool WatchDirectory(WatchedDirectory* dir, HostEvents* events) {
  ResolvedPath resolved;
  FileStatus status;
  const bool opened = dir->directory.Open(dir->name, &resolved, &status);
  int error = errno;
  dir->host = resolved.host;
  if (opened) {
    // The wait opens it again for its changes, and watches it only while
    // it is still the directory opened here.
    if (events->Watch(dir->index, dir->directory.handle(), dir->host, status.identity)) {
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
  return static_cast<long>(time(nullptr));
}

}  // namespace caldex
