// What makes a file this one and no other: its device and inode, and its
// size and modification time, which a new content written over it changes.
#ifndef CALDEX_COMMON_FILE_IDENTITY_H_
#define CALDEX_COMMON_FILE_IDENTITY_H_

#include <sys/stat.h>
#include <sys/types.h>

namespace caldex {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long mtime_seconds = 0;
  long mtime_nanoseconds = 0;
  bool SameAs(const FileIdentity& other) const;
};

FileIdentity IdentityOf(const struct stat& info);

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_IDENTITY_H_
