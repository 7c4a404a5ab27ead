/*
 * Holds a node directory for one process on Windows: Take opens the lock file, refuses a directory
 * at its name, tries the lock, writes this process's number and keeps the file open until Release
 * closes it.
 */
#include <errno.h>
#include <stdio.h>
#include <windows.h>

#include <cstdlib>
#include <utility>

#include "common/run_lock.h"
#include "watcher/node_claim.h"

namespace caldex {

NodeLockResult NodeLock::Take(const WatchedDirectory& dir, unsigned long* other_process) {
  Release();
  *other_process = 0;
  BoardFile file = dir.directory.OpenName(kNodeLockName, NameOpen::kOwnFile);
  if (!file.is_open()) {
    if (errno == ELOOP) errno = EPERM;  // a reparse point at the name
    return NodeLockResult::kUnusable;
  }
  FileStatus status;
  if (!file.Status(&status) || status.kind == FileKind::kDirectory) {
    errno = EPERM;
    return NodeLockResult::kUnusable;
  }
  const LockWait locked = TryLockLeavingReadable(file);
  // Only kTimedOut means that another process has the lock; when nothing can be read from the
  // file, the number stays 0, unknown.
  if (locked == LockWait::kTimedOut) {
    char text[24] = {};
    const size_t got = file.ReadAt(text, sizeof(text) - 1, 0);
    if (got > 0) {
      text[got] = '\0';
      *other_process = strtoul(text, nullptr, 10);
    }
    return NodeLockResult::kHeldElsewhere;
  }
  if (locked == LockWait::kFailed) return NodeLockResult::kUnusable;
  char text[24];
  const int length = snprintf(text, sizeof(text), "%lu\r\n", GetCurrentProcessId());
  // The number is for the lines of a second watcher; the lock holds without it.
  (void)file.RewriteInPlace(text, static_cast<size_t>(length));
  // The member keeps the locked file open after Take returns.
  file_ = std::move(file);
  return NodeLockResult::kHeld;
}

void NodeLock::Release() {
  file_.Close();
}

}  // namespace caldex
