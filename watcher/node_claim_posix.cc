#include "watcher/node_claim.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "common/run_lock.h"

namespace caldex {
namespace {

// The watcher user's own regular file of one name, and nobody else's to read.
bool IsOwnLockFile(const BoardFile& file) {
  FileStatus status;
  return file.Status(&status) && status.kind == FileKind::kRegular && status.links == 1 &&
         status.owner == geteuid() && (status.mode & 077) == 0;
}

unsigned long ProcessIn(const BoardFile& file) {
  char text[24] = {};
  const size_t got = file.ReadAt(text, sizeof(text) - 1, 0);
  text[got] = '\0';
  return strtoul(text, nullptr, 10);
}

}  // namespace

NodeLockResult NodeLock::Take(const WatchedDirectory& dir, unsigned long* other_process) {
  Release();
  *other_process = 0;
  BoardFile file = dir.directory.OpenName(kNodeLockName, NameOpen::kOwnFile);
  if (file.is_open() && !IsOwnLockFile(file)) {
    file.Close();
    errno = EPERM;
  }
  if (!file.is_open()) {
    // Someone else's file or a link at the name: replaced by one of the
    // watcher's own, where the directory lets it.
    if (!dir.directory.Remove(kNodeLockName) && errno != ENOENT) return NodeLockResult::kUnusable;
    file = dir.directory.OpenName(kNodeLockName, NameOpen::kCreateNew);
    if (!file.is_open()) return NodeLockResult::kUnusable;
  }
  const LockWait locked = TryLockLeavingReadable(file);
  if (locked != LockWait::kTaken) {
    const int error = errno;
    if (locked == LockWait::kTimedOut) *other_process = ProcessIn(file);
    errno = error;
    return locked == LockWait::kTimedOut ? NodeLockResult::kHeldElsewhere
                                         : NodeLockResult::kUnusable;
  }
  char text[24];
  const int length = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
  // The number is for the lines of a second watcher; the lock holds without it.
  (void)file.RewriteInPlace(text, static_cast<size_t>(length));
  file_ = std::move(file);
  return NodeLockResult::kHeld;
}

void NodeLock::Release() {
  file_.Close();
}

}  // namespace caldex
