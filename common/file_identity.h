// What makes a file this one and no other: its device and inode, and its
// size and modification time, which a new content written over it changes.
#ifndef CALDEX_COMMON_FILE_IDENTITY_H_
#define CALDEX_COMMON_FILE_IDENTITY_H_

#include <cstdint>

// The system's description of a file, which IdentityOf reads.
struct stat;

namespace caldex {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  long mtime_seconds = 0;
  long mtime_nanoseconds = 0;
  bool SameAs(const FileIdentity& other) const;
};

FileIdentity IdentityOf(const struct stat& info);

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_IDENTITY_H_
