// What the Windows files of the layer and of the watcher share beside the
// board's files: text between the ANSI code page, in which the programs
// spell paths, and Windows' UTF-16; the C library's errno for a Windows
// error; a file's identity from its information; the running user's SID;
// a HANDLE as the layer's SystemHandle; a directory opened again by its path.
// Windows only.
#ifndef CALDEX_COMMON_WINDOWS_SYSTEM_H_
#define CALDEX_COMMON_WINDOWS_SYSTEM_H_

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "common/board_file.h"
#include "common/dos_path.h"
#include "common/file_identity.h"

namespace caldex {

// A Windows handle as the layer's SystemHandle, and back; an invalid or
// null handle is kNoHandle.
inline HANDLE AsHandle(SystemHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}
inline SystemHandle FromHandle(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE || handle == nullptr
             ? kNoHandle
             : reinterpret_cast<SystemHandle>(handle);
}

// Room for a long path in UTF-16.
constexpr size_t kWidePathCapacity = 32768;

// `text` in UTF-16, NUL-terminated; false when it does not fit.
bool ToWide(std::string_view text, wchar_t* out, size_t capacity);

// `wide` (of `length` code units) in the ANSI code page, NUL-terminated; its
// length, or 0 when it does not fit.
size_t ToNarrow(const wchar_t* wide, size_t length, char* out, size_t capacity);

// Sets errno to the C library's code for a Windows error, so that the
// messages that show errno read as on Linux.
void SetErrnoFromWindows(DWORD error);

// A file's identity from its information: the volume's serial number, the
// file index, the length and the time of the last write.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

// Opens the directory at `path` again for FILE_LIST_DIRECTORY, with backup
// semantics, `flags` beside them, and a reparse point at the path not
// followed, sharing everything. Kept only when it is still the directory
// of `expected`: INVALID_HANDLE_VALUE with errno set otherwise (ENOENT when
// something else stands there now).
HANDLE ReopenDirectory(const HostPath& path, const FileIdentity& expected, DWORD flags);

// The running user's SID, and a well-known one, into a buffer of
// SECURITY_MAX_SID_SIZE bytes; false when Windows cannot say.
bool CurrentUserSid(unsigned char* sid);
bool WellKnownSid(WELL_KNOWN_SID_TYPE type, unsigned char* sid);

}  // namespace caldex

#endif  // CALDEX_COMMON_WINDOWS_SYSTEM_H_
