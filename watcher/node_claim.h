// What makes one watcher, and one run, the only one for a node's calls.
//
// The node lock: a watcher serves a node directory only while it holds the
// lock on the file CALDEX.PID in it (flock on Linux, LockFileEx on Windows,
// both released by the system when the process ends, however it ends).
// The file holds the serving watcher's process id in decimal and a line
// end, so that a second watcher can say which process serves the
// directory. It is made with mode 0600, so that a member of the board's
// group can neither read nor lock it; one that is not the watcher user's
// own regular file of one name (made by someone else, a link) is removed
// and made anew.
//
// Claims: a request is renamed in its directory before its run, never over
// a name that is there (BoardDirectory::RenameNoReplace), so that of two
// renames of one request exactly one succeeds.
#ifndef CALDEX_WATCHER_NODE_CLAIM_H_
#define CALDEX_WATCHER_NODE_CLAIM_H_

#include "common/board_file.h"
#include "watcher/watched_directory.h"

namespace caldex {

constexpr char kNodeLockName[] = "CALDEX.PID";

enum class NodeLockResult {
  kHeld,           // this watcher serves the directory now
  kHeldElsewhere,  // another process holds it; `other_process` says which (0: unknown)
  kUnusable,       // no lock could be had (errno set); served without one
};

class NodeLock {
 public:
  NodeLock() = default;
  NodeLock(const NodeLock&) = delete;
  NodeLock& operator=(const NodeLock&) = delete;
  ~NodeLock() { Release(); }

  // Takes the lock of the open directory `dir`, releasing one held before.
  NodeLockResult Take(const WatchedDirectory& dir, unsigned long* other_process);
  void Release();

 private:
  BoardFile file_;
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_NODE_CLAIM_H_
