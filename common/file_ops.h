// The Linux side of the board file-system layer (common/board_file.h), on
// file descriptors: opening the board's files without following other
// users' symbolic links, whole reads and writes that survive short
// transfers, and the rewrite of a file in place, which never leaves it
// empty. The layer's implementation and the watcher's Linux files
// (watcher/*_posix.cc) use these; the other programs use BoardFile. No
// shared file of common/ includes this header: the Windows side of the
// layer has its own.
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

// Rewrites an open file in place: the whole contents in one write at offset
// 0, then the file cut to their length. The file is never cut first, so it
// is never empty or shorter than the old contents: a full disk leaves the
// old ones. Between the write and the cut, though, a reader (or a run killed
// just then, until the next run) sees the new contents followed by the end
// of old ones that were longer. Only a regular file is cut.
bool RewriteOpenFile(int fd, const void* data, size_t length);

// Opens a board file, by its DOS or host path, for whatever the program
// does with it: reading, writing, creating. A symbolic link at any
// component of the path is followed only when it belongs to the running
// user or to root (see common/link_rule.h); any other fails like a file that
// cannot be opened (errno ELOOP, `resolved->refused_link` set). An ordinary
// path costs one system call. With `place`, the name's directory and the
// name are kept there for a later replacement or delete (one system call
// more), a link at the name being the name.
int OpenBoardFile(std::string_view path, int flags, mode_t mode, ResolvedPath* resolved,
                  BoardEntry* place = nullptr);

// True for a regular file with more than one name (hard links). Such a file
// is never written, cut or deleted in place: a second name planted in a
// board directory would otherwise make a run change a file elsewhere.
bool HasOtherNames(int fd);

// A file's identity, and what it is, from its struct stat.
FileIdentity IdentityOf(const struct stat& info);
FileStatus StatusOf(const struct stat& info);

// Takes kind, length, mode and owner from an open descriptor.
ReplacedFileAttributes AttributesOf(int fd);

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_OPS_H_
