#include "watcher/snapshot_run.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/file_ops.h"
#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr char kDropName[] = "TRIBBS.SYS";

// $XDG_RUNTIME_DIR when it is the user's own private directory, as a
// session's runtime directory is; /tmp otherwise.
std::string_view PrivateBase() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && runtime[0] == '/' && lstat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0) {
    return runtime;
  }
  return "/tmp";
}

}  // namespace

bool DropFiles::Open(LineBuilder* error) {
  if (!directory_.Assign(PrivateBase()) || !directory_.Append("/caldex-watch.XXXXXX")) {
    error->Format(kPrivateNameTooLong);
    return false;
  }
  // mkdtemp fills in the X's of the buffer it is given.
  char name[kHostPathCapacity];
  memcpy(name, directory_.c_str(), directory_.size() + 1);
  if (mkdtemp(name) == nullptr) {
    error->Format(kNoPrivateDirectory, {LinePart::Printable(PrivateBase()), strerror(errno)});
    return false;
  }
  directory_.Assign(name);
  directory_fd_ = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory_fd_ < 0) {
    error->Format(kCannotOpenPrivate, {LinePart::Printable(name), strerror(errno)});
    rmdir(name);
    return false;
  }
  file_.Assign(directory_.view());
  file_.Append("/");
  file_.Append(kDropName);
  return true;
}

void DropFiles::Close() {
  if (directory_fd_ < 0) return;
  Remove();
  close(directory_fd_);
  directory_fd_ = -1;
  rmdir(directory_.c_str());
}

const char* DropFiles::Write(const PendingRun& run) {
  if (directory_fd_ < 0) {
    errno = EBADF;
    return nullptr;
  }
  // Left over from a run that did not get to remove it.
  unlinkat(directory_fd_, kDropName, 0);
  const int fd = openat(directory_fd_, kDropName,
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  const bool written = WriteAll(fd, run.drop, run.drop_length);
  const int write_error = errno;
  close(fd);
  if (!written) {
    unlinkat(directory_fd_, kDropName, 0);
    errno = write_error;
    return nullptr;
  }
  return file_.c_str();
}

void DropFiles::Remove() {
  if (directory_fd_ >= 0) unlinkat(directory_fd_, kDropName, 0);
}

int OpenReplyFile(const WatchedDirectory& dir, const char* name) {
  return openat(dir.fd, name, O_WRONLY | O_NOFOLLOW | kOpenFlags);
}

bool LookAtReplyFile(int fd, bool* regular, uint64_t* links) {
  struct stat info;
  if (fstat(fd, &info) != 0) return false;
  *regular = S_ISREG(info.st_mode);
  *links = info.st_nlink;
  return true;
}

bool RewriteReplyFile(int fd, const char* bytes, size_t size) {
  return WriteAllAt(fd, bytes, size, 0) && ftruncate(fd, static_cast<off_t>(size)) == 0;
}

void CloseReplyFile(int fd) {
  close(fd);
}

}  // namespace caldex
