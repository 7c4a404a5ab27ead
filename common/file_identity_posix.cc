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

}  // namespace caldex
