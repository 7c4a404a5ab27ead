// A node's door directory as the watcher watches it, and the few things the
// watcher does with the names in it. Opening it and these operations are
// the system's: watched_directory_posix.cc (descriptors) and
// watched_directory_win.cc (handles) implement them; its watching is the
// wait's (host_events.h).
//
// On Linux the directory is opened once under the link rule of every board
// file, so that a directory swapped for another user's link is never looked
// into, and used through that descriptor, so that every later look, rename
// and removal acts on the directory that was opened, whatever its name
// leads to by then. A directory that others may write is watched only with
// the sticky bit, under which nobody renames or replaces a name of another
// user's there: a request, a reply, or the configuration a request names.
//
// On Windows the directory is opened under the same link rule through the
// board file layer, and watched only while it is that directory. Windows
// has no open relative to a directory handle in its
// documented interface, so the names in it are used through the directory's
// path, each opened without following a reparse point.
#ifndef CALDEX_WATCHER_WATCHED_DIRECTORY_H_
#define CALDEX_WATCHER_WATCHED_DIRECTORY_H_

#ifdef _WIN32
#include <windows.h>  // DirectoryEntries' search
#endif

#include <cstdint>
#include <string_view>

#include "common/directory_reader.h"
#include "common/dos_path.h"
#include "common/file_identity.h"
#include "watcher/line_relay.h"

namespace caldex {

class HostEvents;

struct WatchedDirectory {
  const char* name = nullptr;  // as on the command line
  LineBuilder prefix;          // its printable form, in front of every line about it
  HostPath host;
  size_t index = 0;  // its place on the command line, which names it to the wait
  // Linux: its descriptor, opened under the link rule, through which the
  // names in it are reached (Windows reaches them through `host`).
  int fd = -1;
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

// How the request files in a directory are reached: through its descriptor
// on Linux, through its path on Windows.
#ifdef _WIN32
using RequestDirectory = const WatchedDirectory*;
inline RequestDirectory DirectoryOf(const WatchedDirectory& dir) {
  return &dir;
}
#else
using RequestDirectory = int;
inline RequestDirectory DirectoryOf(const WatchedDirectory& dir) {
  return dir.fd;
}
#endif

// Writes "<directory>: <text>" to the journal.
void SayAbout(const WatchedDirectory& dir, std::string_view text);

// Adds the host directory `host` to a line as the platform spells it: as it
// is on Linux; on Windows with "\" alone, where the board layer joins a
// mapped drive's directory (C:\BBS\C) and the DOS path's names with "/".
void AddHostDirectory(const HostPath& host, LineBuilder* line);

// Marks the directory watched and says so ("watching", or that it is back),
// to be looked through: WatchDirectory's success, on either platform.
void SayWatching(WatchedDirectory* dir);

// Says why the directory cannot be watched, the first time and when a link
// is found in its place: WatchDirectory's failure, on either platform.
void SayWatchFailure(WatchedDirectory* dir, const ResolvedPath& resolved, int error);

// Opens and watches the directory; true when it is watched now. The first
// failure is said, and a link found in its place once more; the next ones
// are not, until it has been watched again.
bool WatchDirectory(WatchedDirectory* dir, HostEvents* events);

// Stops watching it and closes it.
void UnwatchDirectory(WatchedDirectory* dir, HostEvents* events);

// Renames `from` to `to` in the directory, replacing `to`; false with errno
// set (ENOENT when `from` is gone).
bool RenameEntry(const WatchedDirectory& dir, const char* from, const char* to);

// The identity of the entry `name`, a link not followed; false when it is
// not there.
bool EntryIdentity(const WatchedDirectory& dir, const char* name, FileIdentity* identity);

// Removes the entry `name`; false with errno set.
bool RemoveEntry(const WatchedDirectory& dir, const char* name);

// The seconds since 1970 on the clock that file times are on.
long WallClockSeconds();

// The names in the directory, from its start.
class DirectoryEntries {
 public:
  explicit DirectoryEntries(const WatchedDirectory& dir);
  DirectoryEntries(const DirectoryEntries&) = delete;
  DirectoryEntries& operator=(const DirectoryEntries&) = delete;
#ifdef _WIN32
  ~DirectoryEntries();
#endif
  // The next name, NUL-terminated until the next call; false at the end or
  // on an error.
  bool Next(std::string_view* name);

 private:
#ifdef _WIN32
  HANDLE find_ = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW found_ = {};
  bool have_found_ = false;
  char name_[4 * MAX_PATH] = {};
#else
  bool rewound_;
  DirectoryReader reader_;
#endif
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHED_DIRECTORY_H_
