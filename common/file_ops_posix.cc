#include "common/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/counted_string.h"
#include "common/slice.h"

namespace caldex {

namespace {

// Maps a DOS or host path for an open; false, with errno and `resolved` set,
// for a path that leads nowhere. Only the names below a drive's directory
// are DOS names, matched in any letter case; a host path is taken as spelled.
bool MapForOpen(std::string_view path, MappedPath* mapped, bool* dos_names,
                ResolvedPath* resolved) {
  const MapResult status = MapDosPath(path, mapped);
  *dos_names = status == MapResult::kMapped;
  resolved->unmapped_drive = mapped->unmapped_drive;
  resolved->refused_link = false;
  if (status == MapResult::kUnmappedDrive || status == MapResult::kTooLong) {
    resolved->host.Truncate(0);
    errno = status == MapResult::kTooLong ? ENAMETOOLONG : ENOENT;
    return false;
  }
  return true;
}

}  // namespace

int OpenBoardFile(std::string_view path, int flags, mode_t mode, ResolvedPath* resolved,
                  BoardEntry* place) {
  MappedPath mapped;
  bool dos_names = false;
  if (!MapForOpen(path, &mapped, &dos_names, resolved)) return -1;
  return OpenUnderLinkRule(mapped, dos_names, flags, mode, resolved, place);
}

bool LocateBoardFile(std::string_view path, BoardEntry* place, ResolvedPath* resolved) {
  MappedPath mapped;
  bool dos_names = false;
  if (!MapForOpen(path, &mapped, &dos_names, resolved)) return false;
  return LocateUnderLinkRule(mapped, dos_names, place, resolved);
}

CountedString<160> OpenFailureLine(std::string_view dos_path, const ResolvedPath& resolved) {
  if (resolved.unmapped_drive != 0) {
    return CountedString<160>(UnmappedDriveLine(resolved.unmapped_drive).view());
  }
  if (resolved.refused_link) {
    return JoinTexts<160>({"Link ", dos_path, " not followed: it belongs to another user."});
  }
  return CountedString<160>();
}

namespace {

constexpr unsigned kOwnTempAttempts = 16;

// The temporary file's name for the `attempt`th try: the target's with the
// extension ".$$$", or ".NAME.PID" (".NAME.PID-2" and on for a later
// attempt) for a file of one's own.
bool TempNameFor(const char* target, TempNaming naming, unsigned attempt, char* temp,
                 size_t capacity) {
  const std::string_view name(target);
  size_t length = 0;
  const auto put = [&](std::string_view text) {
    if (length + text.size() >= capacity) return false;
    memcpy(temp + length, text.data(), text.size());
    length += text.size();
    temp[length] = '\0';
    return true;
  };
  if (naming == TempNaming::kBoardExtension) {
    size_t stem_end = name.rfind('.');
    if (stem_end == std::string_view::npos || stem_end == 0) stem_end = name.size();
    return put(name.substr(0, stem_end)) && put(".$$$");
  }
  char number[24];
  const auto decimal = [&number](unsigned long value) {
    const std::to_chars_result end = std::to_chars(number, number + sizeof(number), value);
    return std::string_view(number, static_cast<size_t>(end.ptr - number));
  };
  if (!put(".") || !put(name) || !put(".") || !put(decimal(static_cast<unsigned long>(getpid())))) {
    return false;
  }
  return attempt == 0 || (put("-") && put(decimal(attempt)));
}

// Gives the new file the old one's owner and group. An unprivileged run can
// only give its own files away to itself, so failing that, the group alone
// is tried; true when the new file ends up with both.
bool KeepsOwnership(int fd, const ReplacedFileAttributes& old) {
  if (fchown(fd, old.owner, old.group) == 0) return true;
  if (fchown(fd, static_cast<uid_t>(-1), old.group) != 0) return false;
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_uid == old.owner && info.st_gid == old.group;
}

bool SameFile(int fd, int directory, const char* name) {
  struct stat open_file;
  struct stat named;
  return fstat(fd, &open_file) == 0 && fstatat(directory, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

ReplaceResult RewriteInPlace(const BoardEntry& target, const uint8_t* data, size_t length,
                             const ReplacedFileAttributes& old) {
  // A file of several names is never written in place: the others would change too.
  if (old.exists && old.links > 1) return ReplaceResult::kFailed;
  // The file opened is the one that was loaded: a link put in its place
  // since then is not followed, and a new file is created only where none is.
  const int flags = O_WRONLY | O_NOFOLLOW | (old.exists ? 0 : O_CREAT | O_EXCL) | kOpenFlags;
  const int fd = openat(target.directory(), target.name(), flags, 0666);
  if (fd < 0) return ReplaceResult::kFailed;
  const bool written = !HasOtherNames(fd) && RewriteOpenFile(fd, data, length);
  close(fd);
  return written ? ReplaceResult::kRewrittenInPlace : ReplaceResult::kFailed;
}

}  // namespace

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

void OpenClosedStandardDescriptors() {
  int fd = open("/dev/null", O_RDWR);
  while (fd >= 0 && fd <= 2) fd = open("/dev/null", O_RDWR);
  if (fd > 2) close(fd);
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

CountedString<160> HardLinkLine(std::string_view dos_path) {
  return JoinTexts<160>({"Hard link ", dos_path, " not written: the file has other names."});
}

ReplaceResult ReplaceFileContents(const BoardEntry& target, const uint8_t* data, size_t length,
                                  const ReplacedFileAttributes& old, Locking locking,
                                  InPlaceRewrite in_place, TempNaming naming) {
  const bool holding_lock = locking == Locking::kHoldingLock;
  const int directory = target.directory();
  char temp[kMaxNameLength + 1];
  const auto in_place_or_fail = [&]() {
    return in_place == InPlaceRewrite::kAllowed ? RewriteInPlace(target, data, length, old)
                                                : ReplaceResult::kFailed;
  };
  if (!target.valid()) return ReplaceResult::kFailed;
  // A device or FIFO is no file to replace.
  if (old.exists && !old.regular) return in_place_or_fail();
  if (!TempNameFor(target.name(), naming, 0, temp, sizeof(temp))) return in_place_or_fail();
  // Under the lock a temporary file can only be a killed run's, or one
  // planted there (a link, a FIFO, another file's second name): it is
  // removed, never written through, and does not outlast this save. Without
  // the lock it may be another run's, on its way into place. A file of
  // several names is replaced like any other: the rename gives this name
  // the new contents and leaves the other names' file as it was.
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
  const mode_t mode = old.exists ? 0600 : 0666;
  int fd = openat(directory, temp, flags, mode);
  if (fd < 0 && errno == EEXIST && holding_lock) {
    (void)unlinkat(directory, temp, 0);
    fd = openat(directory, temp, flags, mode);
  }
  // A name of one's own that is taken was left by an earlier process of the
  // same number; the next one is tried.
  for (unsigned attempt = 1;
       fd < 0 && errno == EEXIST && naming == TempNaming::kOwnProcess && attempt < kOwnTempAttempts;
       ++attempt) {
    if (!TempNameFor(target.name(), naming, attempt, temp, sizeof(temp))) break;
    fd = openat(directory, temp, flags, mode);
  }
  if (fd < 0) return in_place_or_fail();

  if (old.exists && !KeepsOwnership(fd, old)) {
    // A file that would change hands (say, from another node's user) stays
    // where it is, so that the others can still write it.
    close(fd);
    unlinkat(directory, temp, 0);
    return in_place_or_fail();
  }
  bool ok = WriteAll(fd, data, length);
  if (ok && old.exists) ok = fchmod(fd, old.mode) == 0;
  // Without the lock, a run that holds it may have removed this temporary
  // file and begun its own under the same name, which must not be renamed
  // into place half written.
  if (ok && !holding_lock) ok = SameFile(fd, directory, temp);
  // Data is renamed into place without fsync: ext4 and btrfs write a file's
  // data before a rename that replaces another file commits, and a forced
  // flush would cost every caller's run far more than the run itself.
  ok = ok && renameat(directory, temp, directory, target.name()) == 0;
  // What made it fail stays in errno for the caller's message.
  const int error = errno;
  if (!ok && SameFile(fd, directory, temp)) unlinkat(directory, temp, 0);
  close(fd);
  if (!ok) {
    errno = error;
    return ReplaceResult::kFailed;
  }
  return ReplaceResult::kReplaced;
}

}  // namespace caldex
