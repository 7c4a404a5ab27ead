#include "common/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/board_file_internal.h"

namespace caldex {

int OpenBoardFile(std::string_view path, int flags, mode_t mode, ResolvedPath* resolved,
                  BoardEntry* place) {
  MappedPath mapped;
  bool dos_names = false;
  if (!MapForOpen(path, &mapped, &dos_names, resolved)) return -1;
  return OpenUnderLinkRule(mapped, dos_names, flags, mode, resolved, place);
}

namespace {

bool SameFile(int fd, int directory, const char* name) {
  struct stat open_file;
  struct stat named;
  return fstat(fd, &open_file) == 0 && fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

}  // namespace

unsigned long CurrentProcessNumber() {
  return static_cast<unsigned long>(getpid());
}

bool PlaceTempName(const BoardEntry&, TempFile*) {
  return true;
}

bool PlaceTargetName(const BoardEntry&, TempFile*) {
  return true;
}

bool CreateTempFile(const BoardEntry& target, TempFile* temp, bool replacing) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
  const int fd = openat(DirectoryOf(target), temp->name, flags, replacing ? 0600 : 0666);
  temp->handle = fd < 0 ? kNoHandle : fd;
  return fd >= 0;
}

// An unprivileged run can only give its own files away to itself, so
// failing that, the group alone is tried.
bool KeepsOwnership(const TempFile& temp, const ReplacedFileAttributes& old) {
  const int fd = static_cast<int>(temp.handle);
  if (fchown(fd, old.owner, old.group) == 0) return true;
  if (fchown(fd, static_cast<uid_t>(-1), old.group) != 0) return false;
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_uid == old.owner && info.st_gid == old.group;
}

// Data is renamed into place without fsync: ext4 and btrfs write a file's
// data before a rename that replaces another file commits, and a forced
// flush would cost every caller's run far more than the run itself.
bool WriteTempFile(const TempFile& temp, const uint8_t* data, size_t length,
                   const ReplacedFileAttributes& old) {
  const int fd = static_cast<int>(temp.handle);
  return WriteAll(fd, data, length) && (!old.exists || fchmod(fd, old.mode) == 0);
}

bool TempFileIsNamed(const BoardEntry& target, const TempFile& temp) {
  return SameFile(static_cast<int>(temp.handle), DirectoryOf(target), temp.name);
}

bool RenameTempOverTarget(const BoardEntry& target, const TempFile& temp) {
  return renameat(DirectoryOf(target), temp.name, DirectoryOf(target), target.name()) == 0;
}

int ReplacementError(const TempFile&) {
  return errno;
}

void RemoveTempName(const BoardEntry& target, const TempFile& temp) {
  (void)unlinkat(DirectoryOf(target), temp.name, 0);
}

void CloseTempFile(TempFile* temp) {
  if (temp->handle != kNoHandle) close(static_cast<int>(temp->handle));
  temp->handle = kNoHandle;
}

bool RewriteNamedFile(const BoardEntry& target, bool exists, const uint8_t* data, size_t length) {
  // The file opened is the one that was loaded: a link put in its place
  // since then is not followed, and a new file is created only where none is.
  const int flags = O_WRONLY | O_NOFOLLOW | (exists ? 0 : O_CREAT | O_EXCL) | kOpenFlags;
  const int fd = openat(DirectoryOf(target), target.name(), flags, 0666);
  if (fd < 0) return false;
  const bool written = !HasOtherNames(fd) && RewriteOpenFile(fd, data, length);
  close(fd);
  return written;
}

size_t ReadAt(int fd, void* buffer, size_t length, off_t offset) {
  size_t done = 0;
  while (done < length) {
    const ssize_t got = pread(fd, static_cast<char*>(buffer) + done, length - done,
                              offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool WriteAll(int fd, const void* data, size_t length) {
  const char* next = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t written = write(fd, next, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    length -= static_cast<size_t>(written);
  }
  return true;
}

bool WriteAllAt(int fd, const void* data, size_t length, off_t offset) {
  const char* next = static_cast<const char*>(data);
  size_t done = 0;
  while (done < length) {
    const ssize_t written =
        pwrite(fd, next + done, length - done, offset + static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == ESPIPE && done == 0) return WriteAll(fd, data, length);
    if (written <= 0) return false;
    done += static_cast<size_t>(written);
  }
  return true;
}

bool RewriteOpenFile(int fd, const void* data, size_t length) {
  if (!WriteAllAt(fd, data, length, 0)) return false;
  // Devices and FIFOs have no length to cut, and say so with EINVAL.
  const int cut = ftruncate(fd, static_cast<off_t>(length));
  return cut == 0 || errno == EINVAL;
}

ReplacedFileAttributes AttributesOf(int fd) {
  ReplacedFileAttributes old;
  struct stat info;
  if (fstat(fd, &info) != 0) return old;
  old.exists = true;
  old.regular = S_ISREG(info.st_mode);
  old.size = old.regular ? info.st_size : 0;
  old.links = info.st_nlink;
  old.mode = info.st_mode & 07777;
  old.owner = info.st_uid;
  old.group = info.st_gid;
  return old;
}

bool HasOtherNames(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1;
}

CreateNewResult CreateNewFileContents(const BoardEntry& target, const uint8_t* data,
                                      size_t length) {
  if (!target.valid()) return CreateNewResult::kFailed;
  const int directory = DirectoryOf(target);
  char temp[kMaxNameLength + 1];
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < kOwnTempAttempts; ++attempt) {
    if (!TempNameFor(target.name(), TempNaming::kOwnProcess, attempt, CurrentProcessNumber(), temp,
                     sizeof(temp))) {
      break;
    }
    fd = openat(directory, temp, flags, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return CreateNewResult::kFailed;
  // A second name, given only while the target's is free, then the
  // temporary one removed: unlike a rename, a link never replaces a file.
  bool ok = WriteAll(fd, data, length) && SameFile(fd, directory, temp);
  const bool linked = ok && linkat(directory, temp, directory, target.name(), 0) == 0;
  const int error = errno;
  if (SameFile(fd, directory, temp)) unlinkat(directory, temp, 0);
  close(fd);
  if (linked) return CreateNewResult::kCreated;
  errno = error;
  return ok && error == EEXIST ? CreateNewResult::kExists : CreateNewResult::kFailed;
}

}  // namespace caldex
