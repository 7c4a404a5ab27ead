#include "watcher/node_claim.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

#include "common/file_ops.h"

namespace caldex {
namespace {

// The watcher user's own regular file of one name, and nobody else's to read.
bool IsOwnLockFile(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

unsigned long ProcessIn(int fd) {
  char text[24] = {};
  const size_t got = ReadAt(fd, text, sizeof(text) - 1, 0);
  text[got] = '\0';
  return strtoul(text, nullptr, 10);
}

}  // namespace

NodeLockResult NodeLock::Take(const WatchedDirectory& dir, unsigned long* other_process) {
  Release();
  *other_process = 0;
  constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | kOpenFlags;
  int fd = openat(dir.fd, kNodeLockName, kFlags, 0600);
  if (fd >= 0 && !IsOwnLockFile(fd)) {
    close(fd);
    fd = -1;
    errno = EPERM;
  }
  if (fd < 0) {
    // Someone else's file or a link at the name: replaced by one of the
    // watcher's own, where the directory lets it.
    if (unlinkat(dir.fd, kNodeLockName, 0) != 0 && errno != ENOENT)
      return NodeLockResult::kUnusable;
    fd = openat(dir.fd, kNodeLockName, kFlags | O_EXCL, 0600);
    if (fd < 0) return NodeLockResult::kUnusable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) *other_process = ProcessIn(fd);
    close(fd);
    errno = error;
    return error == EWOULDBLOCK ? NodeLockResult::kHeldElsewhere : NodeLockResult::kUnusable;
  }
  char text[24];
  const int length = snprintf(text, sizeof(text), "%ld\n", static_cast<long>(getpid()));
  // The number is for the lines of a second watcher; the lock holds without it.
  if (ftruncate(fd, 0) == 0) (void)WriteAllAt(fd, text, static_cast<size_t>(length), 0);
  fd_ = fd;
  return NodeLockResult::kHeld;
}

void NodeLock::Release() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool RenameEntryNoReplace(const WatchedDirectory& dir, const char* from, const char* to) {
#if defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, dir.fd, from, dir.fd, to, kNoReplace) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system without it: a look first. Only the DOS side could make
  // `to` in between, and it never makes the names the watcher renames to.
  struct stat info;
  if (fstatat(dir.fd, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(dir.fd, from, dir.fd, to) == 0;
}

}  // namespace caldex
