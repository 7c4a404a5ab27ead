// The Windows side of the board file-system layer (common/board_file.h), on
// Win32 handles: the pieces that board_file_win.cc, file_ops_win.cc,
// link_rule_win.cc and run_lock_win.cc share. Only those files include it.
#ifndef CALDEX_COMMON_BOARD_FILE_WIN_H_
#define CALDEX_COMMON_BOARD_FILE_WIN_H_

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "common/board_file.h"
#include "common/dos_path.h"
#include "common/windows_system.h"

namespace caldex {

// Every board file is opened for others to read, write, rename and delete
// as well, as on Linux: a node that holds a file open never keeps another
// node's run from replacing it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens `mapped` with CreateFileA's access, disposition and flags under the
// link rule (link_rule_win.cc). Returns the handle, or INVALID_HANDLE_VALUE
// with errno set: ELOOP with `resolved->refused_link` for a link that was
// not followed, or for an open that did not end where the check looked.
// With `place`, the name's directory and the name are kept there too (a
// link at the name is the name).
HANDLE OpenUnderLinkRule(const MappedPath& mapped, DWORD access, DWORD disposition, DWORD flags,
                         ResolvedPath* resolved, BoardEntry* place);

// Whether the handle's final path is `path`, letter case and short names
// aside.
bool FinalPathIs(HANDLE object, const HostPath& path);

// Deletes the file named `path` itself, never what a link there leads to:
// it is opened without following a link at the name and deleted through
// its handle once the handle's final path shows that it is that name (Wine
// follows a host's link to a file all the same, and is refused). False with
// errno set when it was not deleted.
bool DeleteName(const HostPath& path);
bool DeleteName(const wchar_t* path);

// The full path of `name` in the directory of `entry`; false when it does
// not fit or the directory's path cannot be had.
bool PathInEntry(const BoardEntry& entry, const char* name, HostPath* out);

// All of `length` bytes at the current position, or at `offset`; false when
// any could not be written.
bool WriteAllTo(HANDLE file, const void* data, size_t length);
bool WriteAllAt(HANDLE file, const void* data, size_t length, uint64_t offset);

// Up to `length` bytes at `offset` in one read; how many were read.
size_t ReadOnceAt(HANDLE file, void* buffer, size_t length, uint64_t offset);

// The rewrite in place of common/file_ops.h: one write at offset 0, then the
// file cut to the new length (a disk file only).
bool RewriteOpenFile(HANDLE file, const void* data, size_t length);

// Kind, length and links of an open file.
ReplacedFileAttributes AttributesOf(HANDLE file);
bool HasOtherNames(HANDLE file);

}  // namespace caldex

#endif  // CALDEX_COMMON_BOARD_FILE_WIN_H_
