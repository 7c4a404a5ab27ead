#include "watcher/config_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/file_ops.h"

namespace caldex {
namespace {

// The file's real path, as the kernel names the open file, into `real`
// (`by_kernel` set); without /proc, the host path it was opened by, made
// absolute. False when neither can be had.
bool RealPathOf(int fd, const ResolvedPath& resolved, HostPath* real, bool* by_kernel) {
  char by_descriptor[32];
  snprintf(by_descriptor, sizeof(by_descriptor), "/proc/self/fd/%d", fd);
  char target[kHostPathCapacity];
  const ssize_t length = readlink(by_descriptor, target, sizeof(target));
  *by_kernel = length > 0 && static_cast<size_t>(length) < sizeof(target) && target[0] == '/';
  if (*by_kernel) {
    return real->Assign(std::string_view(target, static_cast<size_t>(length)));
  }
  if (resolved.host.view().starts_with('/')) return real->Assign(resolved.host.view());
  return ReadHostWorkingDirectory(real) && real->Append("/") && real->Append(resolved.host.view());
}

// Looks at each directory of `real`, the file's own first, then up to "/".
// Without /proc a name on the way may be a link, followed as the open
// followed it.
void CheckDirectories(const struct stat& file, HostPath* real, bool follow, ConfigCheck* check) {
  const int flags = follow ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat named;
  if (fstatat(AT_FDCWD, real->c_str(), &named, flags) != 0 || named.st_dev != file.st_dev ||
      named.st_ino != file.st_ino) {
    check->verdict = ConfigVerdict::kMoved;
    return;
  }
  const uint32_t user = geteuid();
  bool own_directory = true;
  check->verdict = ConfigVerdict::kTrusted;
  for (;;) {
    const size_t slash = real->view().rfind('/');
    if (slash == std::string_view::npos || real->size() == 1) return;
    real->Truncate(slash == 0 ? 1 : slash);
    struct stat info;
    if (fstatat(AT_FDCWD, real->c_str(), &info, flags) != 0 || !S_ISDIR(info.st_mode)) {
      check->verdict = ConfigVerdict::kMoved;
      return;
    }
    const uint32_t mode = info.st_mode & 07777;
    check->verdict = JudgeConfigDirectory(info.st_uid, mode, user, own_directory);
    if (check->verdict != ConfigVerdict::kTrusted) {
      check->directory = *real;
      check->own_directory = own_directory;
      check->owner = info.st_uid;
      check->mode = mode;
      return;
    }
    own_directory = false;
  }
}

}  // namespace

void CheckConfigPath(std::string_view path, ConfigCheck* check) {
  *check = ConfigCheck();
  check->path.Assign(path);
  const int fd = OpenBoardFile(path, O_RDONLY | kOpenFlags, 0, &check->resolved);
  if (fd < 0) {
    check->verdict = ConfigVerdict::kCannotOpen;
    check->error = errno;
    return;
  }
  struct stat info;
  const bool looked = fstat(fd, &info) == 0;
  check->error = looked ? 0 : errno;
  static HostPath real;  // 4 KiB, kept off the stack; the watcher checks one at a time
  bool by_kernel = false;
  const bool real_known = looked && RealPathOf(fd, check->resolved, &real, &by_kernel);
  close(fd);
  if (!looked) {
    check->verdict = ConfigVerdict::kCannotOpen;
    return;
  }
  check->owner = info.st_uid;
  check->mode = info.st_mode & 07777;
  check->links = info.st_nlink;
  if (!S_ISREG(info.st_mode)) {
    check->verdict = ConfigVerdict::kNotRegular;
  } else if (info.st_uid != geteuid() && info.st_uid != 0) {
    check->verdict = ConfigVerdict::kOtherOwner;
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    check->verdict = ConfigVerdict::kWritableByOthers;
  } else if (info.st_nlink > 1) {
    check->verdict = ConfigVerdict::kSeveralNames;
  } else if (!real_known) {
    check->verdict = ConfigVerdict::kMoved;
  } else {
    CheckDirectories(info, &real, !by_kernel, check);
    if (check->verdict == ConfigVerdict::kTrusted) {
      check->identity = {.device = static_cast<uint64_t>(info.st_dev),
                         .inode = static_cast<uint64_t>(info.st_ino)};
    }
  }
}

}  // namespace caldex
