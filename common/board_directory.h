// A board directory opened once under the link rule (common/link_rule.h),
// and the names in it: the watcher's node directories. Every later open,
// rename, look and removal acts on the directory that was opened, whatever
// its path leads to by then: on Linux through the directory's descriptor;
// on Windows, which has no open relative to a directory handle in its
// documented interface, through the path it was opened by, each name
// opened without following a reparse point. A name is never followed when
// it is a link: opening one fails with ELOOP, and its status is the link's.
// The operations that fail leave errno set.
#ifndef CALDEX_COMMON_BOARD_DIRECTORY_H_
#define CALDEX_COMMON_BOARD_DIRECTORY_H_

#include <cstddef>
#include <string_view>

#include "common/board_file.h"
#include "common/directory_reader.h"
#include "common/dos_path.h"

namespace caldex {

// What a name in a board directory is opened for.
enum class NameOpen {
  // An existing file, for reading, never waiting on a FIFO. On Windows it
  // shares reading only, so that a file another program on this host has
  // open for writing fails with EBUSY: the sign of a file still being
  // written.
  kRead,
  kWriteExisting,  // an existing file, for writing; never created
  // A new file of the running user's alone, for reading and writing;
  // EEXIST when the name is taken.
  kCreateNew,
  kOwnFile,  // read and write, created for the running user alone when missing
};

// What making a directory of one's own came to.
enum class OwnDirectoryResult { kMade, kNameTooLong, kNotMade, kNotOpened };

class BoardDirectory {
 public:
  BoardDirectory() = default;
  BoardDirectory(const BoardDirectory&) = delete;
  BoardDirectory& operator=(const BoardDirectory&) = delete;
  ~BoardDirectory() { Close(); }

  // Opens the directory at a DOS or host path under the link rule. False
  // with errno set (ENOTDIR for a name that is no directory), and
  // `resolved` saying why as for BoardFile::Open. With `status`, what the
  // directory is, from the look that found it one.
  bool Open(std::string_view path, ResolvedPath* resolved, FileStatus* status = nullptr);
  // Opens the directory at `host_path` as spelled, a link at its last name
  // not followed: a directory of the process's own making.
  bool OpenOwn(std::string_view host_path);
  // Makes a new directory in `base` that only the running user may enter,
  // named `prefix` and a part that makes the name new (Linux: mkdtemp's
  // six characters; Windows: the process id and a number, with an access
  // list for the user alone), and opens it. kNotMade and kNotOpened leave
  // errno set; a directory made but not opened is removed again.
  OwnDirectoryResult MakeOwn(std::string_view base, std::string_view prefix);
  // Closes a directory that MakeOwn made and removes it, once it is empty.
  void RemoveOwn();
  // The host path it was opened by, or that MakeOwn tried last.
  const HostPath& path() const { return path_; }
  bool is_open() const { return handle_ != kNoHandle; }
  void Close();

  // What the open directory is now; false when it cannot be looked at.
  bool Status(FileStatus* status) const;

  // Opens `name` in the directory; a file that is not open, with errno set,
  // when it cannot be opened.
  BoardFile OpenName(const char* name, NameOpen how) const;
  // Renames `from` to `to`, replacing `to`.
  bool Rename(const char* from, const char* to) const;
  // Renames `from` to `to` only when `to` is not there (EEXIST then), so
  // that of two renames of one name exactly one succeeds; ENOENT when
  // `from` is gone.
  bool RenameNoReplace(const char* from, const char* to) const;
  // Removes the name itself, never what a link there leads to.
  bool Remove(const char* name) const;
  // What stands at `name`, a link not followed; false when nothing does.
  bool NameStatus(const char* name, FileStatus* status) const;

  // The system's handle of the open directory, for watching it.
  SystemHandle handle() const { return handle_; }

 private:
  SystemHandle handle_ = kNoHandle;
  HostPath path_;  // the path it was opened by; Windows names its entries through it
};

// The names in an open board directory, from its start, as they are now:
// on Linux through the directory's descriptor, rewound; on Windows through
// a handle of the listing's own, opened by the directory's path without
// following a reparse point and kept only when it is the directory opened,
// since a handle may list the names of its first listing again (Wine's
// does).
class BoardDirectoryEntries {
 public:
  explicit BoardDirectoryEntries(const BoardDirectory& directory);
  BoardDirectoryEntries(const BoardDirectoryEntries&) = delete;
  BoardDirectoryEntries& operator=(const BoardDirectoryEntries&) = delete;

  // The next name, NUL-terminated until the next call; false at the end or
  // on an error.
  bool Next(std::string_view* name);

 private:
  // The handle to read the names from, from their start; kNoHandle when
  // there is none. A handle opened for the listing is kept in `opened`.
  static SystemHandle ListingHandle(const BoardDirectory& directory, BoardFile* opened);

  BoardFile opened_;
  SystemHandle listing_;
  DirectoryReader reader_;
};

// What stands at `host_path` as spelled, outside the link rule: a link at
// its last name followed only with `follow`. For the watcher's looks at the
// way to a file it opened (its directories, or its directory by name).
bool HostPathStatus(const HostPath& host_path, bool follow, FileStatus* status);

// The open file's real path, as the kernel names it (Linux's /proc); false
// when it cannot be had, and always on Windows, which names files by the
// path they were opened by.
bool RealPathOf(const BoardFile& file, HostPath* real);

}  // namespace caldex

#endif  // CALDEX_COMMON_BOARD_DIRECTORY_H_
