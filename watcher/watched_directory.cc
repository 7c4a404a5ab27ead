#include "watcher/watched_directory.h"

#include <errno.h>

#include <cstring>

#include "common/board_file.h"
#include "watcher/messages.h"

namespace caldex {

void SayAbout(const WatchedDirectory& dir, std::string_view text) {
  WriteLine(2, dir.prefix.view(), text);
}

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

}  // namespace caldex
