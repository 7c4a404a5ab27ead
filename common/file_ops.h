// File operations shared by both programs: whole reads and writes that
// survive short transfers, and the replacement of a file's contents through
// a temporary file, so that a run killed half way leaves either the old
// contents or the new ones, never a short file.
#ifndef CALDEX_COMMON_FILE_OPS_H_
#define CALDEX_COMMON_FILE_OPS_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "common/dos_path.h"

namespace caldex {

// Every open of a board file: no controlling terminal, closed on exec, and no
// waiting on a FIFO or device that a damaged configuration may name. Files
// are opened with openat(AT_FDCWD, ...): musl's open() follows O_CLOEXEC
// with an fcntl that only old kernels need, a system call per file.
constexpr int kOpenFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Reads up to `length` bytes at `offset`; returns how many were read (fewer
// at the end of the file or on an error).
size_t ReadAt(int fd, void* buffer, size_t length, off_t offset);

// Writes all of `length` bytes; false when any could not be written.
bool WriteAll(int fd, const void* data, size_t length);

// What the replacement keeps of the file it replaces.
struct FileKeep {
  bool exists = false;   // false: a new file, whose mode the umask decides
  bool regular = false;  // a device or FIFO is written in place, never replaced
  off_t size = 0;        // the length of a regular file
  nlink_t links = 1;     // a file of several names is written in place
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Follows symbolic links, so that the file, not the link, is replaced or
// deleted. A relative link is taken against the link's directory.
void ResolveLinks(HostPath* path);

// Takes kind, length, mode and owner from an open descriptor.
FileKeep KeepOf(int fd);

enum class ReplaceResult {
  kReplaced,          // written to a temporary file and renamed over the target
  kRewrittenInPlace,  // no temporary file could be made; the target was rewritten
  kFailed,            // not written: the old contents are intact, unless a
                      // rewrite in place failed half way
};

// Gives `target` exactly these contents. A target that exists but is no
// regular file, has several names, or whose owner and group the new file
// could not be given, is written in place. When the target is a symbolic link,
// the file it points to is replaced and the link stays. The temporary file is
// the target's name with the extension ".$$$", in the same directory. While
// the caller holds the run lock, a temporary file a killed run left behind is
// simply reused; without the lock (`exclusive_temp`), one that exists is left
// alone and the target is rewritten in place instead. With
// InPlaceRewrite::kRefused the target is never rewritten in place: whenever
// the temporary file cannot be used, nothing changes and kFailed is returned.
enum class InPlaceRewrite { kAllowed, kRefused };
ReplaceResult ReplaceFileContents(const HostPath& target, const uint8_t* data, size_t length,
                                  const FileKeep& keep, bool exclusive_temp,
                                  InPlaceRewrite in_place = InPlaceRewrite::kAllowed);

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_OPS_H_
