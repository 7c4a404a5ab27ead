#include "watcher/watched_directory.h"

#include <errno.h>

#include <cstring>

#include "common/board_file.h"
#include "watcher/config_check.h"
#include "watcher/host_events.h"
#include "watcher/line_relay.h"
#include "watcher/messages.h"

namespace caldex {

void SayAbout(const WatchedDirectory& dir, std::string_view text) {
  WriteLine(2, dir.prefix.view(), text);
}

namespace {

// Marks the directory watched and says so ("watching", or that it is back),
// to be looked through.
void SayWatching(WatchedDirectory* dir) {
  dir->watched = true;
  LineBuilder line;
  LineBuilder host;
  AddHostDirectory(dir->host, &host);
  line.Format(dir->said_missing ? kDirectoryBack : kWatching, {host.view()});
  SayAbout(*dir, line.view());
  dir->said_missing = false;
  dir->said_link = false;
  dir->needs_scan = true;
}

void SayWatchFailure(WatchedDirectory* dir, const ResolvedPath& resolved, int error) {
  LineBuilder line;
  const CountedString<160> why = OpenFailureLine(dir->name, resolved);
  if (!why.empty()) {
    std::string_view said = why.view();
    if (said.back() == '.') said.remove_suffix(1);
    line.Format(kLookingForIt, {LinePart::Printable(said)});
  } else if (error == ENAMETOOLONG) {
    line.Format(kDirectoryNameTooLong);
  } else {
    LineBuilder host;
    AddHostDirectory(dir->host, &host);
    line.Format(kCannotWatch, {host.view(), strerror(error)});
  }
  // A directory that went is said when it goes; a link found in its place
  // is said too, once.
  if (!dir->said_missing || (resolved.refused_link && !dir->said_link)) {
    SayAbout(*dir, line.view());
    dir->said_missing = true;
    dir->said_link = resolved.refused_link;
  }
}

}  // namespace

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
  if (opened && OpenToOthersWithoutStickyBit(status)) {
    dir->directory.Close();
    if (!dir->said_open) {
      LineBuilder bits;
      DescribeWriteBits(status.mode, &bits, kAndNoStickyBit);
      LineBuilder line;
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
    // On Windows the wait opens it again for its changes, and watches it
    // only while it is still the directory opened here.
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

}  // namespace caldex
