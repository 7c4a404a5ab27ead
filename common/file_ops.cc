#include "common/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/console.h"
#include "common/counted_string.h"
#include "common/slice.h"

namespace caldex {
namespace {

constexpr int kMaxLinkHops = 16;

// The directory part of a host path: "." for a bare name, "/" for a name
// just below the root.
bool DirectoryOf(std::string_view path, HostPath* directory) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return directory->Assign(".");
  return directory->Assign(slash == 0 ? std::string_view("/") : Slice(path, 0, slash));
}

enum class LinkTrust { kFollowed, kForeign, kUnreadable };

// The link at `path`, read through a descriptor of the link itself, so that
// the owner checked and the target read belong to the same link even while
// someone swaps links in the directory. `target` receives the path that a
// link to be followed names.
LinkTrust ReadTrustedLink(const HostPath& path, HostPath* target) {
  const int fd = openat(AT_FDCWD, path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LinkTrust::kUnreadable;
  struct stat link;
  char text[kHostPathCapacity];
  ssize_t length = -1;
  if (fstat(fd, &link) == 0 && S_ISLNK(link.st_mode)) {
    length = readlinkat(fd, "", text, sizeof(text));
  }
  close(fd);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(text)) return LinkTrust::kUnreadable;
  bool trusted = link.st_uid == geteuid();
  HostPath directory;
  if (!trusted && DirectoryOf(path.view(), &directory)) {
    struct stat holder;
    trusted = stat(directory.c_str(), &holder) == 0 && holder.st_uid == link.st_uid;
  }
  if (!trusted) return LinkTrust::kForeign;
  // A relative link is taken against the link's own directory.
  const std::string_view named(text, static_cast<size_t>(length));
  const size_t slash = path.view().rfind('/');
  const bool joined = named[0] == '/' ? target->Assign(named)
                                      : target->Assign(slash == std::string_view::npos
                                                           ? std::string_view()
                                                           : Slice(path.view(), 0, slash + 1)) &&
                                            target->Append(named);
  return joined ? LinkTrust::kFollowed : LinkTrust::kUnreadable;
}

}  // namespace

int OpenBoardFile(std::string_view dos_path, int flags, mode_t mode, ResolvedPath* resolved) {
  int fd = OpenDosPath(dos_path, flags | O_NOFOLLOW, mode, resolved);
  HostPath next;
  for (int hop = 0; fd < 0 && errno == ELOOP; ++hop) {
    const LinkTrust trust =
        hop == kMaxLinkHops ? LinkTrust::kUnreadable : ReadTrustedLink(resolved->host, &next);
    if (trust != LinkTrust::kFollowed) {
      resolved->refused_link = trust == LinkTrust::kForeign;
      errno = ELOOP;
      return -1;
    }
    resolved->host.Assign(next.view());
    fd = openat(AT_FDCWD, resolved->host.c_str(), flags | O_NOFOLLOW, mode);
  }
  return fd;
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

void ReportOpenFailure(std::string_view text, std::string_view dos_path,
                       const ResolvedPath& resolved) {
  ReportFileError(text);
  const CountedString<160> why = OpenFailureLine(dos_path, resolved);
  if (why.empty()) return;
  TheConsole().Write(why.view());
  TheConsole().NewLine();
}

void ReportOpenFailureAndExit(std::string_view text, std::string_view dos_path,
                              const ResolvedPath& resolved) {
  ReportOpenFailure(text, dos_path, resolved);
  EndRun();
}

namespace {

bool TempPathFor(const HostPath& target, HostPath* temp) {
  const std::string_view path = target.view();
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t stem_end = path.rfind('.');
  if (stem_end == std::string_view::npos || stem_end <= name_start) stem_end = path.size();
  return temp->Assign(Slice(path, 0, stem_end)) && temp->Append(".$$$");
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

bool SameFile(int fd, const HostPath& path) {
  struct stat open_file;
  struct stat named;
  return fstat(fd, &open_file) == 0 &&
         fstatat(AT_FDCWD, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

ReplaceResult RewriteInPlace(const HostPath& target, const uint8_t* data, size_t length,
                             const ReplacedFileAttributes& old) {
  // The file opened is the one that was loaded: a link put in its place
  // since then is not followed, and a new file is created only where none is.
  const int flags = O_WRONLY | O_NOFOLLOW | (old.exists ? 0 : O_CREAT | O_EXCL) | kOpenFlags;
  const int fd = openat(AT_FDCWD, target.c_str(), flags, 0666);
  if (fd < 0) return ReplaceResult::kFailed;
  const bool written = RewriteOpenFile(fd, data, length);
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

ReplaceResult ReplaceFileContents(const HostPath& target, const uint8_t* data, size_t length,
                                  const ReplacedFileAttributes& old, Locking locking,
                                  InPlaceRewrite in_place) {
  const bool holding_lock = locking == Locking::kHoldingLock;
  HostPath temp;
  const auto in_place_or_fail = [&]() {
    return in_place == InPlaceRewrite::kAllowed ? RewriteInPlace(target, data, length, old)
                                                : ReplaceResult::kFailed;
  };
  // A device or FIFO is no file to replace.
  if (old.exists && !old.regular) return in_place_or_fail();
  const bool have_temp = TempPathFor(target, &temp);
  // Under the lock a temporary file can only be a killed run's, or one
  // planted there (a link, a FIFO, another file's second name): it is
  // removed, never written through, and does not outlast this save. Without
  // the lock it may be another run's, on its way into place. A file with
  // several names is rewritten in place: a rename would split it from the
  // others.
  if (!have_temp || (old.exists && old.links > 1)) {
    if (have_temp && holding_lock) (void)unlink(temp.c_str());
    return in_place_or_fail();
  }
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
  const mode_t mode = old.exists ? 0600 : 0666;
  int fd = openat(AT_FDCWD, temp.c_str(), flags, mode);
  if (fd < 0 && errno == EEXIST && holding_lock) {
    (void)unlink(temp.c_str());
    fd = openat(AT_FDCWD, temp.c_str(), flags, mode);
  }
  if (fd < 0) return in_place_or_fail();

  if (old.exists && !KeepsOwnership(fd, old)) {
    // A file that would change hands (say, from another node's user) stays
    // where it is, so that the others can still write it.
    close(fd);
    unlink(temp.c_str());
    return in_place_or_fail();
  }
  bool ok = WriteAll(fd, data, length);
  if (ok && old.exists) ok = fchmod(fd, old.mode) == 0;
  // Without the lock, a run that holds it may have removed this temporary
  // file and begun its own under the same name, which must not be renamed
  // into place half written.
  if (ok && !holding_lock) ok = SameFile(fd, temp);
  // Data is renamed into place without fsync: ext4 and btrfs write a file's
  // data before a rename that replaces another file commits, and a forced
  // flush would cost every caller's run far more than the run itself.
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok && SameFile(fd, temp)) unlink(temp.c_str());
  close(fd);
  if (!ok) return ReplaceResult::kFailed;
  return ReplaceResult::kReplaced;
}

}  // namespace caldex
