#include "common/file_identity.h"

#include <sys/stat.h>

#include "common/file_ops.h"

namespace caldex {

bool FileIdentity::SameAs(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         mtime_seconds == other.mtime_seconds && mtime_nanoseconds == other.mtime_nanoseconds;
}

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = info.st_dev;
  identity.inode = info.st_ino;
  identity.size = info.st_size;
  identity.mtime_seconds = static_cast<long>(info.st_mtim.tv_sec);
  identity.mtime_nanoseconds = static_cast<long>(info.st_mtim.tv_nsec);
  return identity;
}

FileStatus StatusOf(const struct stat& info) {
  FileStatus status;
  status.kind = S_ISREG(info.st_mode)    ? FileKind::kRegular
                : S_ISDIR(info.st_mode)  ? FileKind::kDirectory
                : S_ISFIFO(info.st_mode) ? FileKind::kFifo
                : S_ISLNK(info.st_mode)  ? FileKind::kLink
                                         : FileKind::kOther;
  status.size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  status.links = info.st_nlink;
  status.identity = IdentityOf(info);
  status.mode = info.st_mode & 07777;
  status.owner = info.st_uid;
  return status;
}

}  // namespace caldex
