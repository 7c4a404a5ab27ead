// What makes a file this one and no other: its device and inode, and its
// size and modification time, which a new content written over it changes.
// On Windows the device is the volume's serial number and the inode the
// file index. IdentityOf, which reads them from Linux's struct stat, is in
// common/file_ops.h.
#ifndef CALDEX_COMMON_FILE_IDENTITY_H_
#define CALDEX_COMMON_FILE_IDENTITY_H_

#include <cstdint>

namespace caldex {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  long mtime_seconds = 0;
  long mtime_nanoseconds = 0;
  bool SameAs(const FileIdentity& other) const;
};

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_IDENTITY_H_
