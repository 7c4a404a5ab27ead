// File operations shared by the programs: opening the board's files without
// following other users' symbolic links, whole reads and writes that survive
// short transfers, the replacement of a file's contents through a temporary
// file, which a run killed half way leaves with the old contents or the new
// ones, and the rewrite of a file in place, which never leaves it empty.
#ifndef CALDEX_COMMON_FILE_OPS_H_
#define CALDEX_COMMON_FILE_OPS_H_

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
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

// Gives /dev/null to each of the descriptors 0, 1 and 2 that whoever started
// the program left closed. Otherwise the first files opened would get them,
// and what is meant for standard output or standard error would end up
// inside those files.
void OpenClosedStandardDescriptors();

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
// user, to root, or to the owner of the directory that holds it (see
// common/link_rule.h); any other fails like a file that cannot be opened
// (errno ELOOP, `resolved->refused_link` set). An ordinary path costs one
// system call. With `place`, the file's directory and name are kept there
// for a later replacement or delete (one system call more).
int OpenBoardFile(std::string_view path, int flags, mode_t mode, ResolvedPath* resolved,
                  BoardEntry* place = nullptr);

// Finds the place of a board file under the same rule without opening it:
// the directory it is in (or would be created in) and its name there.
bool LocateBoardFile(std::string_view path, BoardEntry* place, ResolvedPath* resolved);

// True for a regular file with more than one name (hard links). Such a file
// is never written, cut or deleted in place: a second name planted in a
// board directory would otherwise make a run change a file elsewhere.
bool HasOtherNames(int fd);

// "Hard link C:\...\LASTTEN.TXT not written: the file has other names."
CountedString<160> HardLinkLine(std::string_view dos_path);

// The line that says what kept `dos_path` from opening when its name alone
// does not show it: the variable to set for a drive that is not mapped, or
// the link that was not followed. Empty otherwise.
CountedString<160> OpenFailureLine(std::string_view dos_path, const ResolvedPath& resolved);

// The attributes of the file that a replacement replaces, which the new
// contents keep.
struct ReplacedFileAttributes {
  bool exists = false;   // false: a new file, whose mode the umask decides
  bool regular = false;  // a device or FIFO is written in place, never replaced
  off_t size = 0;        // the length of a regular file
  nlink_t links = 1;     // a file of several names is never written in place
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
};

// Takes kind, length, mode and owner from an open descriptor.
ReplacedFileAttributes AttributesOf(int fd);

enum class ReplaceResult {
  kReplaced,          // written to a temporary file and renamed over the target
  kRewrittenInPlace,  // no temporary file could be made; the target was rewritten
  kFailed,            // not written: the old contents are intact, unless a
                      // rewrite in place failed half way
};

// Gives the file at `target` (from OpenBoardFile or LocateBoardFile)
// exactly these contents. The new contents go to a temporary file in the
// same directory, named like the target with the extension ".$$$", always
// created afresh and never through a link, which is then renamed over the
// target; every name is used through the directory's descriptor. While the
// caller holds the run lock, a temporary file that a killed run left behind
// is removed first; without the lock, one that exists belongs to another run
// that is saving, and is left alone. A device or FIFO, or a file whose owner
// and group the new file could not be given, is rewritten in place instead
// (RewriteOpenFile), unless InPlaceRewrite::kRefused; a file of several
// names never is.
//
// TempNaming::kOwnProcess names the temporary file ".NAME.PID" instead, for a
// file outside the board that no run lock guards (caldex-list's --output):
// each process then has a name of its own, and one taken is never removed.
enum class Locking { kHoldingLock, kWithoutLock };
enum class InPlaceRewrite { kAllowed, kRefused };
enum class TempNaming { kBoardExtension, kOwnProcess };
ReplaceResult ReplaceFileContents(const BoardEntry& target, const uint8_t* data, size_t length,
                                  const ReplacedFileAttributes& old, Locking locking,
                                  InPlaceRewrite in_place = InPlaceRewrite::kAllowed,
                                  TempNaming naming = TempNaming::kBoardExtension);

}  // namespace caldex

#endif  // CALDEX_COMMON_FILE_OPS_H_
