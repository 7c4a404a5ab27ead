// The host's files around the run of a call that CALDEX.COM took a snapshot
// of: the drop file the run reads, and the reply written back to the node.
//
// The snapshot's TRIBBS.SYS goes to a file in a directory of the watcher's
// own, made for it with mode 0700 ($XDG_RUNTIME_DIR/caldex-watch.XXXXXX, or
// /tmp/caldex-watch.XXXXXX; on Windows caldex-watch.<process id>.<n> in the
// user's temporary directory, with an access list for the user alone),
// created new without following a link and
// removed after the run: in the shared node directory another member of the
// board could put a file of their making in its place between its writing
// and the run's reading.
//
// The reply goes into the CDXnnnnn.RPY that CALDEX.COM created empty,
// opened for writing only, never created, never through a link, and only
// when it is a regular file of that one name: a file of other names (a
// hard link another member made to a file of the watcher's user) is not
// written.
#ifndef CALDEX_WATCHER_SNAPSHOT_RUN_H_
#define CALDEX_WATCHER_SNAPSHOT_RUN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_directory.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "watcher/request_scan.h"
#include "watcher/snapshot_request.h"
#include "watcher/watched_directory.h"

namespace caldex {

class DropFiles {
 public:
  // Makes the private directory; false with the reason in `error`.
  bool Open(LineBuilder* error);
  // Removes the directory and whatever is left in it.
  void Close();
  // Writes the run's drop file; its path, or nullptr with errno set.
  const char* Write(const PendingRun& run);
  // Removes the drop file after the run.
  void Remove();
  // The private directory, once open.
  std::string_view directory() const { return own_.path().view(); }

 private:
  BoardDirectory own_;
  HostPath file_;  // the drop file's path, as the run is given it
};

// Where the private directory is made: on Linux $XDG_RUNTIME_DIR when it is
// the user's own private directory, as a session's runtime directory is,
// else /tmp; on Windows the user's temporary directory, else the current
// drive's \tmp (snapshot_run_posix.cc, snapshot_run_win.cc). False when
// there is none, with the place looked for in `base`.
bool PrivateDirectoryBase(HostPath* base);

// `path` as a run is given it: as it is on Linux; on Windows with "/" for
// every "\", so that the board file layer takes it as a host path.
void AsRunPath(HostPath* path);

// Writes the reply to `run` into the node's reply file, made of the run's
// console output. Says why when a reply file is there but may not be
// written; a missing one means CALDEX.COM stopped waiting.
void WriteSnapshotReply(const WatchedDirectory& dir, const PendingRun& run,
                        std::string_view run_output);

}  // namespace caldex

#endif  // CALDEX_WATCHER_SNAPSHOT_RUN_H_
