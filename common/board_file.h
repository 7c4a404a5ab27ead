// The board file-system layer: the programs' one way to the operating
// system's files. A board file opened under the link rule (see
// common/link_rule.h) is a BoardFile, and its place (BoardEntry) is where it
// is replaced, created or deleted. The programs say what they open a file
// for (OpenMode), never the system's flags, and use no system call or type
// of their own on a file. The run lock (common/run_lock.h) and the
// directory reader (common/directory_reader.h) belong to the layer too; its
// own pieces are in common/board_file_internal.h, which only its files
// include.
//
// This header holds no system type; the Linux implementation is in the
// *_posix.cc files that CMakeLists.txt lists together, and the Windows one in
// the *_win.cc files in their place.
#ifndef CALDEX_COMMON_BOARD_FILE_H_
#define CALDEX_COMMON_BOARD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
#include "common/dos_path.h"
#include "common/file_identity.h"

namespace caldex {

constexpr size_t kMaxNameLength = 255;

// The system's handle of an open file or directory, as a number: a file
// descriptor on Linux, a HANDLE on Windows. Neither is ever -1 when open.
using SystemHandle = intptr_t;
constexpr SystemHandle kNoHandle = -1;

// A file's place: the directory that holds it, opened under the link rule,
// and the file's name there. A link at the name is the name: a replacement
// or delete changes the link, never the file it leads to. Operations that
// name the file again (a replacement by rename, a delete) go through the
// directory's descriptor, so a directory swapped for a link afterwards
// changes nothing.
class BoardEntry {
 public:
  BoardEntry() = default;
  BoardEntry(const BoardEntry&) = delete;
  BoardEntry& operator=(const BoardEntry&) = delete;
  ~BoardEntry() { Reset(); }

  // The holding directory's handle (a descriptor on Linux).
  SystemHandle directory_handle() const { return directory_; }
  const char* name() const { return name_; }
  bool valid() const { return directory_ != kNoHandle; }

  // Takes ownership of `directory`, a descriptor of the holding directory.
  bool Set(SystemHandle directory, const char* name, size_t length);
  void Reset();

 private:
  SystemHandle directory_ = kNoHandle;
  char name_[kMaxNameLength + 1] = {};
};

// Finds the place of a board file under the link rule without opening it:
// the directory it is in (or would be created in) and its name there, a
// link at the name not followed.
bool LocateBoardFile(std::string_view path, BoardEntry* place, ResolvedPath* resolved);

// Finds the place of a file outside the board (caldex-list's --output) by
// its host path, taken as spelled, under the same rule: the directory that
// holds it and its name there.
bool LocateHostFile(std::string_view host_path, BoardEntry* place, ResolvedPath* resolved);

// Deletes the file at `place` through its directory; false when it could not.
bool RemoveBoardEntry(const BoardEntry& place);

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
  int64_t size = 0;      // the length of a regular file
  uint64_t links = 1;    // a file of several names is never written in place
  uint32_t mode = 0;     // the permission bits
  uint32_t owner = 0;
  uint32_t group = 0;
};

enum class ReplaceResult {
  kReplaced,          // written to a temporary file and renamed over the target
  kRewrittenInPlace,  // no temporary file could be made; the target was rewritten
  kFailed,            // not written: the old contents are intact, unless a
                      // rewrite in place failed half way
};

// Gives the file at `target` (from BoardFile::Open or LocateBoardFile)
// exactly these contents. The new contents go to a temporary file in the
// same directory, named like the target with the extension ".$$$", always
// created afresh and never through a link, which is then renamed over the
// target; every name is used through the directory's descriptor. While the
// caller holds the run lock, a temporary file that a killed run left behind
// is removed first; without the lock, one that exists belongs to another run
// that is saving, and is left alone. A device or FIFO, or a file whose owner
// and group the new file could not be given, is rewritten in place instead
// (BoardFile::RewriteInPlace), unless InPlaceRewrite::kRefused; a file of several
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

// Puts a new file with exactly these contents at `target`, a name where no
// file stands, never replacing one: the contents go to a temporary file of
// the process's own (".NAME.PID", created afresh, never through a link) in
// the same directory, which then gets the target's name only when that name
// is still free. A file that a reader (a tosser taking its inbound) finds
// under the name is therefore always whole. kExists: the name was taken,
// and nothing was left behind.
enum class CreateNewResult { kCreated, kExists, kFailed };
CreateNewResult CreateNewFileContents(const BoardEntry& target, const uint8_t* data, size_t length);

// What a program opens a board file for. Files that may be created get the
// mode 0666 less the umask.
enum class OpenMode {
  kRead,
  kReadWrite,
  kReadWriteCreate,
  kWriteCreate,
  kDirectory,  // a directory, opened only to see that it is one
  kLockFile,   // the run lock: read only, created for the board's users and group (0660)
};

// kFifo only on Linux (Windows says kOther for a pipe); kLink only where a
// name's own status is looked at (BoardDirectory::NameStatus).
enum class FileKind { kRegular, kDirectory, kFifo, kLink, kOther };

// What an open file is, from one look at it.
struct FileStatus {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;  // the length of a regular file
  uint64_t links = 1;
  FileIdentity identity;
  uint32_t mode = 0;   // the permission bits with the sticky bit (0 on Windows)
  uint32_t owner = 0;  // the owner's user id (0 on Windows)
};

// Why the last open of a board file failed, for the programs that go on
// differently when a file is only missing.
enum class OpenProblem {
  kMissing,          // no file of that name
  kNotADirectory,    // a component on the way is no directory
  kLinkNotFollowed,  // a link refused, or too many of them
  kOther,
};
OpenProblem LastOpenProblem();

// An open board file, closed when the handle is (or goes out of scope).
// Moving it hands the file over; the handle moved from is closed.
class BoardFile {
 public:
  BoardFile() = default;
  BoardFile(const BoardFile&) = delete;
  BoardFile& operator=(const BoardFile&) = delete;
  BoardFile(BoardFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  BoardFile& operator=(BoardFile&& other) noexcept;
  ~BoardFile() { Close(); }

  // Opens a board file by its DOS or host path. A symbolic link at any
  // component of the path is followed only when it belongs to the running
  // user or to root; any other fails like a file that cannot be opened
  // (`resolved->refused_link` set). An ordinary path costs one system call.
  // With `place`, the name's directory and the name are kept there for a
  // later replacement or delete (one system call more): a link at the name
  // is what those change, never the file it led to. On a failure the handle is not open, and
  // `resolved` and LastOpenProblem say why.
  static BoardFile Open(std::string_view path, OpenMode mode, ResolvedPath* resolved,
                        BoardEntry* place = nullptr);

  bool is_open() const { return handle_ != kNoHandle; }

  // Up to `length` bytes at `offset`; how many were read (fewer at the end
  // of the file or on an error).
  size_t ReadAt(void* buffer, size_t length, uint64_t offset) const;
  // One read of up to `length` bytes at `offset`. A regular file's read is
  // short only at its end, so with one byte more than the caller needs it
  // also tells whether the file is longer.
  size_t ReadOnceAt(void* buffer, size_t length, uint64_t offset) const;
  // Up to `length` bytes from the current position, in one read (a pipe's
  // reads may be short); 0 at the end or on an error.
  size_t Read(void* buffer, size_t length);

  // False when the file cannot be looked at.
  bool Status(FileStatus* status) const;
  bool IsDirectory() const;
  // True for a regular file with more than one name (hard links). Such a
  // file is never written, cut or deleted in place: a second name planted in
  // a board directory would otherwise make a run change a file elsewhere.
  bool HasOtherNames() const;
  // The kind, length, mode and owner that a replacement keeps.
  ReplacedFileAttributes Attributes() const;

  // All of `length` bytes at offset 0; false when any could not be written.
  bool WriteAtStart(const void* data, size_t length);
  // Cuts the file to `length` bytes.
  bool CutTo(uint64_t length);
  // Rewrites the file in place: the whole contents in one write at offset 0,
  // then the file cut to their length. It is never cut first, so it is
  // never empty or shorter than the old contents: a full disk leaves the
  // old ones. Between the write and the cut, though, a reader (or a run
  // killed just then, until the next run) sees the new contents followed by
  // the end of old ones that were longer. Only a regular file is cut.
  bool RewriteInPlace(const void* data, size_t length);

  void Close();
  // Hands the open file over to the caller, who closes it or holds it to the
  // end of the process; the handle is no longer open.
  SystemHandle Release() {
    const SystemHandle handle = handle_;
    handle_ = kNoHandle;
    return handle;
  }

  // The system's handle (a descriptor on Linux), for the layer's own
  // implementation and the watcher's event source.
  SystemHandle handle() const { return handle_; }

 private:
  // Defined by a fuzz target alone, which reads from a socket of its own
  // (fuzz/fuzz_door_info.cc).
  friend struct FuzzedDescriptor;
  friend class BoardDirectory;         // opens the names in a directory
  friend class BoardDirectoryEntries;  // and, on Windows, lists them through a handle of its own

  explicit BoardFile(SystemHandle handle) : handle_(handle) {}
  SystemHandle handle_ = kNoHandle;
};

}  // namespace caldex

#endif  // CALDEX_COMMON_BOARD_FILE_H_
