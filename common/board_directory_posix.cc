// BoardDirectory on Linux: a directory descriptor, and the *at system calls
// on the names in it.
#include "common/board_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/file_ops.h"

namespace caldex {
namespace {

int FlagsFor(NameOpen how) {
  switch (how) {
    case NameOpen::kRead:
      return O_RDONLY | O_NOFOLLOW | kOpenFlags;
    case NameOpen::kWriteExisting:
      return O_WRONLY | O_NOFOLLOW | kOpenFlags;
    case NameOpen::kCreateNew:
      return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
    case NameOpen::kOwnFile:
      return O_RDWR | O_CREAT | O_NOFOLLOW | kOpenFlags;
  }
  return O_RDONLY | O_NOFOLLOW | kOpenFlags;
}

}  // namespace

bool BoardDirectory::Open(std::string_view path, ResolvedPath* resolved, FileStatus* status) {
  Close();
  // Without O_DIRECTORY, which would fail on a link before the link is
  // looked at; a name that is no directory is refused after the open.
  const int fd = OpenBoardFile(path, O_RDONLY | kOpenFlags, 0, resolved);
  if (fd < 0) return false;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
    close(fd);
    errno = ENOTDIR;
    return false;
  }
  if (status != nullptr) *status = StatusOf(info);
  handle_ = fd;
  path_.Assign(resolved->host.view());
  return true;
}

bool BoardDirectory::OpenOwn(std::string_view host_path) {
  Close();
  if (!path_.Assign(host_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const int fd = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

OwnDirectoryResult BoardDirectory::MakeOwn(std::string_view base, std::string_view prefix) {
  Close();
  if (!path_.Assign(base) || !path_.Append("/") || !path_.Append(prefix) ||
      !path_.Append("XXXXXX")) {
    return OwnDirectoryResult::kNameTooLong;
  }
  // mkdtemp fills in the X's of the buffer it is given.
  char name[kHostPathCapacity];
  memcpy(name, path_.c_str(), path_.size() + 1);
  if (mkdtemp(name) == nullptr) return OwnDirectoryResult::kNotMade;
  path_.Assign(name);
  if (!OpenOwn(name)) {
    const int error = errno;
    rmdir(name);
    errno = error;
    return OwnDirectoryResult::kNotOpened;
  }
  return OwnDirectoryResult::kMade;
}

void BoardDirectory::RemoveOwn() {
  if (!is_open()) return;
  Close();
  rmdir(path_.c_str());
}

void BoardDirectory::Close() {
  if (handle_ != kNoHandle) close(static_cast<int>(handle_));
  handle_ = kNoHandle;
}

SystemHandle BoardDirectoryEntries::ListingHandle(const BoardDirectory& directory,
                                                  BoardFile* /*opened*/) {
  return directory.handle();
}

bool BoardDirectory::Status(FileStatus* status) const {
  struct stat info;
  if (fstat(static_cast<int>(handle_), &info) != 0) return false;
  *status = StatusOf(info);
  return true;
}

BoardFile BoardDirectory::OpenName(const char* name, NameOpen how) const {
  const int fd = openat(static_cast<int>(handle_), name, FlagsFor(how), 0600);
  return BoardFile(fd < 0 ? kNoHandle : fd);
}

bool BoardDirectory::Rename(const char* from, const char* to) const {
  const int fd = static_cast<int>(handle_);
  return renameat(fd, from, fd, to) == 0;
}

bool BoardDirectory::RenameNoReplace(const char* from, const char* to) const {
  const int fd = static_cast<int>(handle_);
#if defined(SYS_renameat2)
  constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
  if (syscall(SYS_renameat2, fd, from, fd, to, kNoReplace) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  // A file system without it: a look first. Only the DOS side could make
  // `to` in between, and it never makes the names the watcher renames to.
  struct stat info;
  if (fstatat(fd, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return renameat(fd, from, fd, to) == 0;
}

bool BoardDirectory::Remove(const char* name) const {
  return unlinkat(static_cast<int>(handle_), name, 0) == 0;
}

bool BoardDirectory::NameStatus(const char* name, FileStatus* status) const {
  struct stat info;
  if (fstatat(static_cast<int>(handle_), name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
  *status = StatusOf(info);
  return true;
}

bool HostPathStatus(const HostPath& host_path, bool follow, FileStatus* status) {
  struct stat info;
  if (fstatat(AT_FDCWD, host_path.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  *status = StatusOf(info);
  return true;
}

bool RealPathOf(const BoardFile& file, HostPath* real) {
  char by_descriptor[32];
  snprintf(by_descriptor, sizeof(by_descriptor), "/proc/self/fd/%d",
           static_cast<int>(file.handle()));
  char target[kHostPathCapacity];
  const ssize_t length = readlink(by_descriptor, target, sizeof(target));
  return length > 0 && static_cast<size_t>(length) < sizeof(target) && target[0] == '/' &&
         real->Assign(std::string_view(target, static_cast<size_t>(length)));
}

}  // namespace caldex
