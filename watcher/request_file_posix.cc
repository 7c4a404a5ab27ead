#include "watcher/request_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_ops.h"

namespace caldex {

int OpenRequestFile(RequestDirectory dir_fd, const char* name, size_t max_bytes,
                    RequestOpening* opening) {
  *opening = RequestOpening();
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | kOpenFlags);
  struct stat info;
  if (fd < 0) {
    const int open_error = errno;
    if (open_error == ENOENT) {
      opening->verdict = RequestVerdict::kGone;
      return -1;
    }
    if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      opening->identity = IdentityOf(info);
      opening->identity_known = true;
    }
    if (open_error == ELOOP) {
      opening->verdict = RequestVerdict::kSymbolicLink;
    } else if (open_error == ENXIO && opening->identity_known) {
      opening->verdict = RequestVerdict::kOtherKind;  // a socket
    } else {
      opening->verdict = RequestVerdict::kUnreadable;
      opening->error = open_error;
    }
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    opening->error = errno;
    opening->verdict = RequestVerdict::kUnreadable;
    close(fd);
    return -1;
  }
  opening->identity = IdentityOf(info);
  opening->identity_known = true;
  opening->links = info.st_nlink;
  if (S_ISDIR(info.st_mode)) {
    opening->verdict = RequestVerdict::kDirectory;
  } else if (S_ISFIFO(info.st_mode)) {
    opening->verdict = RequestVerdict::kFifo;
  } else if (!S_ISREG(info.st_mode)) {
    opening->verdict = RequestVerdict::kOtherKind;
  } else if (info.st_size > static_cast<off_t>(max_bytes)) {
    opening->verdict = RequestVerdict::kTooLong;
  } else {
    opening->verdict = RequestVerdict::kRun;
    return fd;
  }
  close(fd);
  return -1;
}

size_t ReadRequestBytes(int fd, char* buffer, size_t length) {
  return ReadAt(fd, buffer, length, 0);
}

void CloseRequestFile(int fd) {
  close(fd);
}

}  // namespace caldex
