// The Windows side of the layer's reads, writes and replacement by rename.
#include <errno.h>

#include <cstring>

#include "common/board_file.h"
#include "common/board_file_internal.h"
#include "common/board_file_win.h"

namespace caldex {
namespace {

// One call moves at most this much, which every DWORD length holds.
constexpr size_t kMaxTransfer = 0x40000000;

DWORD ChunkOf(size_t length) {
  return static_cast<DWORD>(length > kMaxTransfer ? kMaxTransfer : length);
}

OVERLAPPED At(uint64_t offset) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

bool IsDiskFile(HANDLE file) {
  return GetFileType(file) == FILE_TYPE_DISK;
}

// The open file is the one now named `path`: a run that holds the lock may
// have removed a temporary file and made its own under the same name.
bool SameFile(HANDLE file, const HostPath& path) {
  BY_HANDLE_FILE_INFORMATION open_file;
  BY_HANDLE_FILE_INFORMATION named;
  HANDLE other = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  const bool same = GetFileInformationByHandle(file, &open_file) &&
                    GetFileInformationByHandle(other, &named) &&
                    open_file.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                    open_file.nFileIndexHigh == named.nFileIndexHigh &&
                    open_file.nFileIndexLow == named.nFileIndexLow;
  CloseHandle(other);
  return same;
}

// Windows renames over no file that some process holds open, even one
// opened to share its deletion, as every program here opens the board's
// files. Readers hold a file for moments (caldex-list reading the list
// while a run went on without the lock, a web server sending the page), so
// a rename that finds the target in use is tried again for two seconds.
constexpr DWORD kRenameRetryMilliseconds = 10;
constexpr unsigned kRenameAttempts = 200;

bool RenameOver(const HostPath& from, const HostPath& to) {
  for (unsigned attempt = 1;; ++attempt) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(to.c_str());
    const bool in_use = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                        attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
    if (!in_use || attempt == kRenameAttempts) {
      SetLastError(error);
      return false;
    }
    Sleep(kRenameRetryMilliseconds);
  }
}

}  // namespace

void SetErrnoFromWindows(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      errno = ENAMETOOLONG;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_CANT_RESOLVE_FILENAME:
      errno = ELOOP;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    case ERROR_BAD_EXE_FORMAT:
      errno = ENOEXEC;
      break;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      break;
    default:
      errno = EIO;
      break;
  }
}

size_t ReadOnceAt(HANDLE file, void* buffer, size_t length, uint64_t offset) {
  DWORD got = 0;
  // A pipe or a device has no position; it is read where it stands.
  OVERLAPPED position = At(offset);
  if (!ReadFile(file, buffer, ChunkOf(length), &got, IsDiskFile(file) ? &position : nullptr)) {
    return 0;
  }
  return got;
}

bool WriteAllTo(HANDLE file, const void* data, size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(file, next, ChunkOf(length), &written, nullptr) || written == 0) return false;
    next += written;
    length -= written;
  }
  return true;
}

bool WriteAllAt(HANDLE file, const void* data, size_t length, uint64_t offset) {
  if (!IsDiskFile(file)) return WriteAllTo(file, data, length);
  const char* next = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    DWORD written = 0;
    OVERLAPPED position = At(offset + done);
    if (!WriteFile(file, next + done, ChunkOf(length - done), &written, &position) ||
        written == 0) {
      SetErrnoFromWindows(GetLastError());
      return false;
    }
    done += written;
  }
  return true;
}

bool RewriteOpenFile(HANDLE file, const void* data, size_t length) {
  if (!WriteAllAt(file, data, length, 0)) return false;
  // Devices and pipes have no length to cut.
  if (!IsDiskFile(file)) return true;
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof(end)) != 0;
}

ReplacedFileAttributes AttributesOf(HANDLE file) {
  ReplacedFileAttributes old;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) {
    // A device (NUL, CON) or a pipe is written where it stands.
    if (GetFileType(file) != FILE_TYPE_UNKNOWN) old.exists = true;
    return old;
  }
  old.exists = true;
  old.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsDiskFile(file);
  old.size = old.regular ? static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                                info.nFileSizeLow)
                         : 0;
  old.links = info.nNumberOfLinks;
  // Windows keeps no mode or owner that the new file could be given: it
  // takes the directory's inherited permissions, as the old file did.
  old.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  return old;
}

bool HasOtherNames(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && info.nNumberOfLinks > 1;
}

unsigned long CurrentProcessNumber() {
  return static_cast<unsigned long>(GetCurrentProcessId());
}

bool PlaceTempName(const BoardEntry& target, TempFile* temp) {
  return PathInEntry(target, temp->name, &temp->path);
}

bool PlaceTargetName(const BoardEntry& target, TempFile* temp) {
  return PathInEntry(target, target.name(), &temp->target_path);
}

bool CreateTempFile(const BoardEntry&, TempFile* temp, bool) {
  // CREATE_NEW never opens what stands there, a link included.
  HANDLE file = CreateFileA(temp->path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) SetErrnoFromWindows(GetLastError());
  temp->handle = FromHandle(file);
  return temp->handle != kNoHandle;
}

// Windows keeps no mode or owner that the new file could be given: it takes
// the directory's inherited permissions, as the old file did.
bool KeepsOwnership(const TempFile&, const ReplacedFileAttributes&) {
  return true;
}

// The data reaches the disk before the rename that puts it in place, and
// the rename before the call returns: a process killed at any point, or a
// power cut, leaves the old file or the new one, never a part of one.
// Unlike Linux, Windows does not rename over a file that some process
// holds open; the programs close a file before they replace it, the run
// lock keeps caldex-list's read apart from a run's save, and a reader
// that holds the target open anyway is waited for (RenameOver).
bool WriteTempFile(const TempFile& temp, const uint8_t* data, size_t length,
                   const ReplacedFileAttributes&) {
  HANDLE file = AsHandle(temp.handle);
  return WriteAllTo(file, data, length) && FlushFileBuffers(file) != 0;
}

bool TempFileIsNamed(const BoardEntry&, const TempFile& temp) {
  return SameFile(AsHandle(temp.handle), temp.path);
}

bool RenameTempOverTarget(const BoardEntry&, const TempFile& temp) {
  return RenameOver(temp.path, temp.target_path);
}

// A directory in the target's place says so, as on Linux.
int ReplacementError(const TempFile& temp) {
  const DWORD error = GetLastError();
  const DWORD attributes = GetFileAttributesA(temp.target_path.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EISDIR;
  } else {
    SetErrnoFromWindows(error);
  }
  return errno;
}

void RemoveTempName(const BoardEntry&, const TempFile& temp) {
  (void)DeleteName(temp.path);
}

void CloseTempFile(TempFile* temp) {
  if (temp->handle != kNoHandle) CloseHandle(AsHandle(temp->handle));
  temp->handle = kNoHandle;
}

bool RewriteNamedFile(const BoardEntry& target, bool exists, const uint8_t* data, size_t length) {
  HostPath path;
  if (!PathInEntry(target, target.name(), &path)) return false;
  // The file opened is the one that was loaded: a reparse point put in its
  // place since then is opened itself, not followed, and a new file is
  // created only where none is.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                            exists ? OPEN_EXISTING : CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool is_link = GetFileInformationByHandle(file, &info) &&
                       (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool written = !is_link && !HasOtherNames(file) && RewriteOpenFile(file, data, length);
  CloseHandle(file);
  return written;
}

CreateNewResult CreateNewFileContents(const BoardEntry& target, const uint8_t* data,
                                      size_t length) {
  if (!target.valid()) return CreateNewResult::kFailed;
  const unsigned long process = CurrentProcessNumber();
  char temp[kMaxNameLength + 1];
  HostPath temp_path;
  HostPath target_path;
  if (!PathInEntry(target, target.name(), &target_path)) return CreateNewResult::kFailed;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; file == INVALID_HANDLE_VALUE && attempt < kOwnTempAttempts;
       ++attempt) {
    if (!TempNameFor(target.name(), TempNaming::kOwnProcess, attempt, process, temp,
                     sizeof(temp)) ||
        !PathInEntry(target, temp, &temp_path)) {
      break;
    }
    // CREATE_NEW never opens what stands there, a link included.
    file = CreateFileA(temp_path.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return CreateNewResult::kFailed;
  }
  bool ok = WriteAllTo(file, data, length) && FlushFileBuffers(file) != 0;
  CloseHandle(file);
  // MoveFileEx without MOVEFILE_REPLACE_EXISTING never replaces a file.
  const bool moved = ok && MoveFileExA(temp_path.c_str(), target_path.c_str(), 0) != 0;
  const DWORD error = moved ? 0 : GetLastError();
  if (!moved) (void)DeleteFileA(temp_path.c_str());
  if (moved) return CreateNewResult::kCreated;
  SetErrnoFromWindows(error);
  return ok && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
             ? CreateNewResult::kExists
             : CreateNewResult::kFailed;
}

}  // namespace caldex
