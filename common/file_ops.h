// The board file-system layer's own Linux pieces (common/board_file.h), on
// file descriptors, which the layer's *_posix.cc files share: the open
// flags, whole reads and writes that survive short transfers, and the
// descriptor forms of BoardFile's operations. Only those files include it
// (and the tests of these pieces); the programs use BoardFile and
// BoardDirectory, and the Windows side has common/board_file_win.h.
#ifndef CALDEX_COMMON_FILE_OPS_H_
#define CALDEX_COMMON_FILE_OPS_H_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/dos_path.h"
#include "common/link_rule.h"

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

// Writes all of `length` bytes at `offset` (at the current position on a
// pipe or FIFO, which has none); false when any could not be written.
bool WriteAllAt(int fd, const void* data, size_t length, off_t offset);

// BoardFile::RewriteInPlace on a descriptor.
bool RewriteOpenFile(int fd, const void* data, size_t length);

// BoardFile::Open with open(2) flags and mode: -1 with errno set (ELOOP
// for a refused link) when the file cannot be opened.
int OpenBoardFile(std::string_view path, int flags, mode_t mode, ResolvedPath* resolved,
                  BoardEntry* place = nullptr);

// BoardFile::HasOtherNames on a descriptor.
bool HasOtherNames(int fd);

// A file's identity, and what it is, from its struct stat.
FileIdentity IdentityOf(const struct stat& info);
FileStatus StatusOf(const struct stat& info);

// Takes kind, length, mode and owner from an open descriptor.
ReplacedFileAttributes AttributesOf(int fd);

// The descriptor of an open board file, and of the directory of a place.
inline int DescriptorOf(const BoardFile& file) {
  return static_cast<int>(file.handle());
}
inline int DirectoryOf(const BoardEntry& place) {
  return static_cast<int>(place.directory_handle());
}

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_OPS_H_
