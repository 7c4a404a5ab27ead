#include "common/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/slice.h"

namespace caldex {
namespace {

constexpr int kMaxLinkHops = 16;

}  // namespace

void ResolveLinks(HostPath* path) {
  static HostPath next;
  char target[kHostPathCapacity];
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    const ssize_t length = readlink(path->c_str(), target, sizeof(target));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(target)) return;
    const std::string_view link(target, static_cast<size_t>(length));
    if (link[0] == '/') {
      if (!next.Assign(link)) return;
    } else {
      const size_t slash = path->view().rfind('/');
      next.Assign(slash == std::string_view::npos ? std::string_view()
                                                  : Slice(path->view(), 0, slash + 1));
      if (!next.Append(link)) return;
    }
    path->Assign(next.view());
  }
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
bool KeepsOwnership(int fd, const FileKeep& keep) {
  if (fchown(fd, keep.owner, keep.group) == 0) return true;
  if (fchown(fd, static_cast<uid_t>(-1), keep.group) != 0) return false;
  struct stat info;
  return fstat(fd, &info) == 0 && info.st_uid == keep.owner && info.st_gid == keep.group;
}

ReplaceResult RewriteInPlace(const HostPath& target, const uint8_t* data, size_t length,
                             const FileKeep& keep) {
  const int flags = O_WRONLY | O_TRUNC | (keep.exists ? 0 : O_CREAT) | kOpenFlags;
  const int fd = openat(AT_FDCWD, target.c_str(), flags, 0666);
  if (fd < 0) return ReplaceResult::kFailed;
  const bool written = WriteAll(fd, data, length);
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

FileKeep KeepOf(int fd) {
  FileKeep keep;
  struct stat info;
  if (fstat(fd, &info) != 0) return keep;
  keep.exists = true;
  keep.regular = S_ISREG(info.st_mode);
  keep.size = keep.regular ? info.st_size : 0;
  keep.links = info.st_nlink;
  keep.mode = info.st_mode & 07777;
  keep.owner = info.st_uid;
  keep.group = info.st_gid;
  return keep;
}

ReplaceResult ReplaceFileContents(const HostPath& target_path, const uint8_t* data, size_t length,
                                  const FileKeep& keep, bool exclusive_temp,
                                  InPlaceRewrite in_place) {
  static HostPath target;
  static HostPath temp;
  target.Assign(target_path.view());
  ResolveLinks(&target);
  const auto in_place_or_fail = [&]() {
    return in_place == InPlaceRewrite::kAllowed ? RewriteInPlace(target, data, length, keep)
                                                : ReplaceResult::kFailed;
  };
  // A device or FIFO is no file to replace, and a rename would split a file
  // with several names from the others.
  if (keep.exists && (!keep.regular || keep.links > 1)) return in_place_or_fail();
  if (!TempPathFor(target, &temp)) return in_place_or_fail();

  const int flags =
      O_WRONLY | O_CREAT | O_NOFOLLOW | (exclusive_temp ? O_EXCL : O_TRUNC) | kOpenFlags;
  const int fd = openat(AT_FDCWD, temp.c_str(), flags, keep.exists ? 0600 : 0666);
  if (fd < 0) return in_place_or_fail();

  if (keep.exists && !KeepsOwnership(fd, keep)) {
    // A file that would change hands (say, from another node's user) stays
    // where it is, so that the others can still write it.
    close(fd);
    unlink(temp.c_str());
    return in_place_or_fail();
  }
  bool ok = WriteAll(fd, data, length);
  if (ok && keep.exists) ok = fchmod(fd, keep.mode) == 0;
  // Data is renamed into place without fsync: ext4 and btrfs write a file's
  // data before a rename that replaces another file commits, and a forced
  // flush would cost every caller's run far more than the run itself.
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  close(fd);
  if (!ok) {
    unlink(temp.c_str());
    return ReplaceResult::kFailed;
  }
  return ReplaceResult::kReplaced;
}

}  // namespace caldex
