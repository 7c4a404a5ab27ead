// BoardFile on Windows: a Win32 file handle, and the calls the open modes
// and operations stand for.
#include "common/board_file_win.h"

#include <errno.h>

#include "common/board_file.h"
#include "common/board_file_internal.h"

namespace caldex {
namespace {

struct OpenRequest {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // A directory opens only with backup semantics. They are given to the
  // read-only modes, so that a directory opens for reading as on Linux,
  // where the read is what fails.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS;
};

OpenRequest RequestFor(OpenMode mode) {
  OpenRequest request;
  switch (mode) {
    case OpenMode::kRead:
      break;
    case OpenMode::kLockFile:
      // LockFileEx needs no write access: a link there cannot make a run
      // open some other file for writing.
      request.disposition = OPEN_ALWAYS;
      break;
    case OpenMode::kReadWrite:
      request.access = GENERIC_READ | GENERIC_WRITE;
      request.flags = FILE_ATTRIBUTE_NORMAL;
      break;
    case OpenMode::kReadWriteCreate:
      request.access = GENERIC_READ | GENERIC_WRITE;
      request.disposition = OPEN_ALWAYS;
      request.flags = FILE_ATTRIBUTE_NORMAL;
      break;
    case OpenMode::kWriteCreate:
      request.access = GENERIC_WRITE;
      request.disposition = OPEN_ALWAYS;
      request.flags = FILE_ATTRIBUTE_NORMAL;
      break;
    case OpenMode::kDirectory:
      // Read access to a directory is the right to list it.
      break;
  }
  return request;
}

bool InformationOf(HANDLE file, BY_HANDLE_FILE_INFORMATION* info) {
  return GetFileInformationByHandle(file, info) != 0;
}

}  // namespace

BoardFile BoardFile::Open(std::string_view path, OpenMode mode, ResolvedPath* resolved,
                          BoardEntry* place) {
  MappedPath mapped;
  bool dos_names = false;
  if (!MapForOpen(path, &mapped, &dos_names, resolved)) return BoardFile();
  const OpenRequest request = RequestFor(mode);
  HANDLE file = OpenUnderLinkRule(mapped, request.access, request.disposition, request.flags,
                                  resolved, place);
  if (file == INVALID_HANDLE_VALUE) return BoardFile();
  BoardFile opened(FromHandle(file));
  if (mode == OpenMode::kDirectory && !opened.IsDirectory()) {
    opened.Close();
    if (place != nullptr) place->Reset();
    errno = ENOTDIR;
  }
  return opened;
}

size_t BoardFile::ReadAt(void* buffer, size_t length, uint64_t offset) const {
  size_t done = 0;
  while (done < length) {
    const size_t got = caldex::ReadOnceAt(AsHandle(handle_), static_cast<char*>(buffer) + done,
                                          length - done, offset + done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

size_t BoardFile::ReadOnceAt(void* buffer, size_t length, uint64_t offset) const {
  return caldex::ReadOnceAt(AsHandle(handle_), buffer, length, offset);
}

size_t BoardFile::Read(void* buffer, size_t length) {
  DWORD got = 0;
  const DWORD wanted = length > 0x40000000 ? 0x40000000 : static_cast<DWORD>(length);
  if (!ReadFile(AsHandle(handle_), buffer, wanted, &got, nullptr)) return 0;
  return got;
}

bool BoardFile::Status(FileStatus* status) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!InformationOf(AsHandle(handle_), &info)) {
    // A pipe or a device has no file information; it is neither kind.
    if (GetFileType(AsHandle(handle_)) == FILE_TYPE_UNKNOWN) return false;
    *status = FileStatus();
    return true;
  }
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool disk = GetFileType(AsHandle(handle_)) == FILE_TYPE_DISK;
  status->kind = directory ? FileKind::kDirectory : disk ? FileKind::kRegular : FileKind::kOther;
  status->size =
      directory ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status->links = info.nNumberOfLinks;
  status->identity = IdentityOf(info);
  return true;
}

bool BoardFile::IsDirectory() const {
  BY_HANDLE_FILE_INFORMATION info;
  return InformationOf(AsHandle(handle_), &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool BoardFile::HasOtherNames() const {
  return caldex::HasOtherNames(AsHandle(handle_));
}

ReplacedFileAttributes BoardFile::Attributes() const {
  return AttributesOf(AsHandle(handle_));
}

bool BoardFile::WriteAtStart(const void* data, size_t length) {
  return WriteAllAt(AsHandle(handle_), data, length, 0);
}

bool BoardFile::CutTo(uint64_t length) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(AsHandle(handle_), FileEndOfFileInfo, &end, sizeof(end)) != 0;
}

bool BoardFile::RewriteInPlace(const void* data, size_t length) {
  return RewriteOpenFile(AsHandle(handle_), data, length);
}

void BoardFile::Close() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

bool RemoveBoardEntry(const BoardEntry& place) {
  HostPath path;
  return PathInEntry(place, place.name(), &path) && DeleteName(path);
}

}  // namespace caldex
