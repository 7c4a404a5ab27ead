// A node's door directory as the watcher watches it: opened once under the
// link rule of every board file, so that a directory swapped for another
// user's link is never looked into, and used through that descriptor, so
// that every later look, rename and removal acts on the directory that was
// opened, whatever its name leads to by then. inotify watches the opened
// directory through /proc/self/fd; without /proc, it watches the name, and
// the watch is kept only when it is the opened directory.
#ifndef CALDEX_WATCHER_WATCHED_DIRECTORY_H_
#define CALDEX_WATCHER_WATCHED_DIRECTORY_H_

#include <sys/inotify.h>

#include <cstdint>
#include <string_view>

#include "common/dos_path.h"
#include "watcher/line_relay.h"

namespace caldex {

constexpr uint32_t kDirectoryEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

struct WatchedDirectory {
  const char* name = nullptr;  // as on the command line
  LineBuilder prefix;          // its printable form, in front of every line about it
  HostPath host;
  int fd = -1;
  int watch = -1;
  bool needs_scan = false;
  bool holds_incomplete = false;  // a request still being written, looked at again soon
  bool said_missing = false;
  bool said_link = false;  // a refused link in its place, said once until it is watched
};

// Writes "<directory>: <text>" to the journal.
void SayAbout(const WatchedDirectory& dir, std::string_view text);

// Opens and watches the directory; true when it is watched now. The first
// failure is said, and a link found in its place once more; the next ones
// are not, until it has been watched again.
bool WatchDirectory(WatchedDirectory* dir, int inotify_fd);

// Stops watching it and closes its descriptor.
void UnwatchDirectory(WatchedDirectory* dir, int inotify_fd);

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHED_DIRECTORY_H_
