// A node's door directory as the watcher watches it. The watching is the
// system's: watched_directory_posix.cc (inotify) and watched_directory_win.cc
// (ReadDirectoryChangesW) implement it; the names in it are used through the
// board layer's directory (common/board_directory.h), opened once under the
// link rule of every board file, so that a directory swapped for another
// user's link is never looked into, and every later look, rename and
// removal acts on the directory that was opened.
//
// On Linux a directory that others may write is watched only with the
// sticky bit, under which nobody renames or replaces a name of another
// user's there: a request, a reply, or the configuration a request names.
// inotify watches the opened directory through /proc/self/fd; without
// /proc, it watches the name, and the watch is kept only when it is the
// opened directory.
//
// On Windows the directory is opened again, without following a reparse
// point, for ReadDirectoryChangesW; the watch is kept only when both opens
// reached the same directory.
#ifndef CALDEX_WATCHER_WATCHED_DIRECTORY_H_
#define CALDEX_WATCHER_WATCHED_DIRECTORY_H_

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/inotify.h>
#endif

#include <cstdint>
#include <string_view>

#include "common/board_directory.h"
#include "common/dos_path.h"
#include "watcher/line_relay.h"

namespace caldex {

#ifdef _WIN32
// The changes that make the watcher look through a directory: names made,
// renamed or removed, and writes.
constexpr DWORD kDirectoryChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// The completion port's keys: a directory's index, or one of these.
constexpr ULONG_PTR kStopKey = 0x10000;
constexpr ULONG_PTR kRunOutputKey = 0x10001;
constexpr ULONG_PTR kThenOutputKey = 0x10002;
constexpr ULONG_PTR kChildEndedKey = 0x10003;
using EventSource = HANDLE;  // the completion port
#else
constexpr uint32_t kDirectoryEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
using EventSource = int;  // the inotify descriptor
#endif

struct WatchedDirectory {
  const char* name = nullptr;  // as on the command line
  LineBuilder prefix;          // its printable form, in front of every line about it
  HostPath host;
  size_t index = 0;  // its place on the command line; on Windows its completion key
  BoardDirectory directory;
#ifdef _WIN32
  HANDLE handle = INVALID_HANDLE_VALUE;  // opened for ReadDirectoryChangesW, overlapped
  OVERLAPPED overlapped = {};
  bool read_pending = false;
  int stale_completions = 0;  // of reads cancelled before their packet came
  bool watching = false;
  uint64_t settle_deadline_ms = 0;  // changes seen: looked through once they settle
  alignas(DWORD) unsigned char changes[8192] = {};
  bool is_open() const {
    return watching;
  }
  bool is_watched() const {
    return watching;
  }
#else
  int watch = -1;
  bool is_open() const {
    return directory.is_open();
  }
  bool is_watched() const {
    return watch >= 0;
  }
#endif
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

// Says why the directory cannot be watched, the first time and when a link
// is found in its place: WatchDirectory's failure, on either platform.
void SayWatchFailure(WatchedDirectory* dir, const ResolvedPath& resolved, int error);

// Opens and watches the directory; true when it is watched now. The first
// failure is said, and a link found in its place once more; the next ones
// are not, until it has been watched again.
bool WatchDirectory(WatchedDirectory* dir, EventSource events);

#ifdef _WIN32
// Starts the next read of its changes, after one completed; false when the
// directory can no longer be watched.
bool ContinueWatching(WatchedDirectory* dir);
#endif

// Stops watching it and closes it.
void UnwatchDirectory(WatchedDirectory* dir, EventSource events);

// The seconds since 1970 on the clock that file times are on.
long WallClockSeconds();

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHED_DIRECTORY_H_
