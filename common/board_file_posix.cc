// BoardFile on Linux: a file descriptor, and the system calls the open
// modes and operations stand for.
#include "common/board_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_ops.h"
#include "common/link_rule.h"

namespace caldex {
namespace {

int FlagsFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY | kOpenFlags;
    case OpenMode::kLockFile:
      // flock needs no write access: a link there cannot make a run open
      // some other file for writing.
      return O_RDONLY | O_CREAT | kOpenFlags;
    case OpenMode::kReadWrite:
      return O_RDWR | kOpenFlags;
    case OpenMode::kReadWriteCreate:
      return O_RDWR | O_CREAT | kOpenFlags;
    case OpenMode::kWriteCreate:
      return O_WRONLY | O_CREAT | kOpenFlags;
    case OpenMode::kDirectory:
      return O_RDONLY | O_DIRECTORY | kOpenFlags;
  }
  return O_RDONLY | kOpenFlags;
}

mode_t CreationModeFor(OpenMode mode) {
  switch (mode) {
    case OpenMode::kReadWriteCreate:
    case OpenMode::kWriteCreate:
      return 0666;
    case OpenMode::kLockFile:
      return 0660;
    default:
      return 0;
  }
}

}  // namespace

BoardFile BoardFile::Open(std::string_view path, OpenMode mode, ResolvedPath* resolved,
                          BoardEntry* place) {
  return BoardFile(OpenBoardFile(path, FlagsFor(mode), CreationModeFor(mode), resolved, place));
}

size_t BoardFile::ReadAt(void* buffer, size_t length, uint64_t offset) const {
  return caldex::ReadAt(DescriptorOf(*this), buffer, length, static_cast<off_t>(offset));
}

size_t BoardFile::ReadOnceAt(void* buffer, size_t length, uint64_t offset) const {
  ssize_t got;
  do {
    got = pread(DescriptorOf(*this), buffer, length, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

size_t BoardFile::Read(void* buffer, size_t length) {
  ssize_t got;
  do {
    got = read(DescriptorOf(*this), buffer, length);
  } while (got < 0 && errno == EINTR);
  return got > 0 ? static_cast<size_t>(got) : 0;
}

bool BoardFile::Status(FileStatus* status) const {
  struct stat info;
  if (fstat(DescriptorOf(*this), &info) != 0) return false;
  *status = StatusOf(info);
  return true;
}

bool BoardFile::IsDirectory() const {
  struct stat info;
  return fstat(DescriptorOf(*this), &info) == 0 && S_ISDIR(info.st_mode);
}

bool BoardFile::HasOtherNames() const {
  return caldex::HasOtherNames(DescriptorOf(*this));
}

ReplacedFileAttributes BoardFile::Attributes() const {
  return AttributesOf(DescriptorOf(*this));
}

bool BoardFile::WriteAtStart(const void* data, size_t length) {
  return WriteAllAt(DescriptorOf(*this), data, length, 0);
}

bool BoardFile::CutTo(uint64_t length) {
  return ftruncate(DescriptorOf(*this), static_cast<off_t>(length)) == 0;
}

bool BoardFile::RewriteInPlace(const void* data, size_t length) {
  return RewriteOpenFile(DescriptorOf(*this), data, length);
}

void BoardFile::Close() {
  if (handle_ != kNoHandle) close(DescriptorOf(*this));
  handle_ = kNoHandle;
}

bool RemoveBoardEntry(const BoardEntry& place) {
  return unlinkat(DirectoryOf(place), place.name(), 0) == 0;
}

}  // namespace caldex
