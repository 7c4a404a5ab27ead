// The programs' one way to the operating system's files: a board file opened
// under the link rule (common/link_rule.h) is a BoardFile, and its place
// (BoardEntry) is where it is replaced, created or deleted. The programs name
// what they mean to do with a file (OpenMode), never the system's flags, and
// use no system call or type of their own on a file; a second platform
// supplies its own implementation of this header and of the ones it
// includes, and the programs stay as they are.
#ifndef CALDEX_COMMON_BOARD_FILE_H_
#define CALDEX_COMMON_BOARD_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/dos_path.h"
#include "common/file_identity.h"
#include "common/file_ops.h"
#include "common/link_rule.h"

namespace caldex {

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

enum class FileKind { kRegular, kDirectory, kOther };

// What an open file is, from one look at it.
struct FileStatus {
  FileKind kind = FileKind::kOther;
  uint64_t size = 0;  // the length of a regular file
  uint64_t links = 1;
  FileIdentity identity;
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
  BoardFile(BoardFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  BoardFile& operator=(BoardFile&& other) noexcept;
  ~BoardFile() { Close(); }

  // Opens a board file by its DOS or host path, as OpenBoardFile does: one
  // system call for an ordinary path, and with `place` the file's directory
  // and name kept for a later replacement or delete. A handle that is not
  // open on failure, with `resolved` and LastOpenProblem saying why.
  static BoardFile Open(std::string_view path, OpenMode mode, ResolvedPath* resolved,
                        BoardEntry* place = nullptr);

  // Takes over a descriptor that is already open (a test's, a fuzzer's).
  static BoardFile Adopt(int descriptor);

  bool is_open() const { return fd_ >= 0; }

  // Up to `length` bytes at `offset`; how many were read (fewer at the end
  // of the file or on an error).
  size_t ReadAt(void* buffer, size_t length, uint64_t offset) const;
  // Up to `length` bytes from the current position, in one read (a pipe's
  // reads may be short); 0 at the end or on an error.
  size_t Read(void* buffer, size_t length);

  // False when the file cannot be looked at.
  bool Status(FileStatus* status) const;
  bool IsDirectory() const;
  // A regular file with more than one name (see HasOtherNames in file_ops.h).
  bool HasOtherNames() const;
  // The kind, length, mode and owner that a replacement keeps.
  ReplacedFileAttributes Attributes() const;

  // All of `length` bytes at offset 0; false when any could not be written.
  bool WriteAtStart(const void* data, size_t length);
  // Cuts the file to `length` bytes.
  bool CutTo(uint64_t length);
  // RewriteOpenFile: the whole contents at offset 0, then the cut.
  bool RewriteInPlace(const void* data, size_t length);

  void Close();

  // The system's descriptor, for the layer's own implementation.
  int descriptor() const { return fd_; }

 private:
  explicit BoardFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Deletes the file at `place` through its directory; false when it could not.
bool RemoveBoardEntry(const BoardEntry& place);

// All of `length` bytes to standard output or standard error; false when any
// could not be written.
bool WriteStandardOutput(const void* data, size_t length);
bool WriteStandardError(const void* data, size_t length);
// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

}  // namespace caldex

#endif  // CALDEX_COMMON_BOARD_FILE_H_
