// A node's door directory as the watcher watches it. Its watching is the
// wait's (host_events.h); the names in it are used through the board
// layer's directory (common/board_directory.h), opened once under the link
// rule of every board file, so that a directory swapped for another user's
// link is never looked into, and every later look, rename and removal acts
// on the directory that was opened. watched_directory_posix.cc and
// watched_directory_win.cc hold how each platform spells a host directory,
// Linux's check of who may write one, and the clock of file times.
//
// On Linux a directory that others may write is watched only with the
// sticky bit, under which nobody renames or replaces a name of another
// user's there: a request, a reply, or the configuration a request names.
#ifndef CALDEX_WATCHER_WATCHED_DIRECTORY_H_
#define CALDEX_WATCHER_WATCHED_DIRECTORY_H_

#include <cstdint>
#include <string_view>

#include "common/board_directory.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"

namespace caldex {

class HostEvents;

struct WatchedDirectory {
  const char* name = nullptr;  // as on the command line
  LineBuilder prefix;          // its printable form, in front of every line about it
  HostPath host;
  size_t index = 0;  // its place on the command line, which names it to the wait
  BoardDirectory directory;
  bool watched = false;  // opened and watched
  bool is_open() const { return watched; }
  bool is_watched() const { return watched; }
  bool needs_scan = false;
  // A request still being written, looked at again soon; on Windows also
  // set by the look that finds a request still open for writing.
  mutable bool holds_incomplete = false;
  bool said_missing = false;
  bool said_link = false;  // a refused link in its place, said once until it is watched
  // Others may write it and it has no sticky bit: said once until it is
  // watched, or until it is gone and back.
  bool said_open = false;
};

// Writes "<directory>: <text>" to the journal.
void SayAbout(const WatchedDirectory& dir, std::string_view text);

// Adds the host directory `host` to a line as the platform spells it: as it
// is on Linux; on Windows with "\" alone, where the board layer joins a
// mapped drive's directory (C:\BBS\C) and the DOS path's names with "/".
void AddHostDirectory(const HostPath& host, LineBuilder* line);

// Whether others may write the opened directory, whose status is
// `status`, while it has no sticky bit: Linux's only (a Windows directory's
// access list is the board's to set).
bool OpenToOthersWithoutStickyBit(const FileStatus& status);

// Opens and watches the directory; true when it is watched now. The first
// failure is said, and a link found in its place once more; the next ones
// are not, until it has been watched again.
bool WatchDirectory(WatchedDirectory* dir, HostEvents* events);

// Stops watching it and closes it.
void UnwatchDirectory(WatchedDirectory* dir, HostEvents* events);

// The seconds since 1970 on the clock that file times are on.
long WallClockSeconds();

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHED_DIRECTORY_H_
