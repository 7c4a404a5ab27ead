#include "watcher/config_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_ops.h"

namespace caldex {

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
  } else {
    check->verdict = ConfigVerdict::kTrusted;
    check->identity = {.device = static_cast<uint64_t>(info.st_dev),
                       .inode = static_cast<uint64_t>(info.st_ino)};
  }
}

}  // namespace caldex
