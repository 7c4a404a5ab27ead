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
    error->Add(kPrivateNameTooLong);
    return false;
  }
  // mkdtemp fills in the X's of the buffer it is given.
  char name[kHostPathCapacity];
  memcpy(name, directory_.c_str(), directory_.size() + 1);
  if (mkdtemp(name) == nullptr) {
    error->Add(kNoPrivateDirectory)
        .AddPrintable(PrivateBase())
        .Add(kLineSeparator)
        .Add(strerror(errno));
    return false;
  }
  directory_.Assign(name);
  directory_fd_ = open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory_fd_ < 0) {
    error->Add(kCannotOpenPrivate).AddPrintable(name).Add(kLineSeparator).Add(strerror(errno));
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

void WriteSnapshotReply(const WatchedDirectory& dir, const PendingRun& run,
                        std::string_view run_output) {
  char name[13];
  if (dir.fd < 0 || !SnapshotReplyName(run.request_name, name, sizeof(name))) return;
  const int fd = openat(dir.fd, name, O_WRONLY | O_NOFOLLOW | kOpenFlags);
  LineBuilder line;
  line.Add(name);
  if (fd < 0) {
    // Gone: CALDEX.COM stopped waiting, and the request ran all the same.
    if (errno == ENOENT) return;
    if (errno == ELOOP) {
      line.Add(" ").Add(kIsSymbolicLink).Add(kReplyNoReply);
    } else {
      line.Add(kReplyCannotOpen).Add(strerror(errno)).Add(")").Add(kReplyNoReply);
    }
    SayAbout(dir, line.view());
    return;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    line.Add(" ").Add(kIsNotRegular).Add(kReplyNoReply);
  } else if (info.st_nlink != 1) {
    line.Add(" ").Add(kHasOtherNames).Add(kReplyNoReply);
  } else {
    char reply[kMaxSnapshotReplyBytes];
    const size_t size = FormatSnapshotReply(run.sequence, run_output, reply, sizeof(reply));
    // In one write from its start, then cut to its size: CALDEX.COM reads
    // the whole reply or none of it.
    if (!WriteAllAt(fd, reply, size, 0) || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      line.Add(kReplyCannotWrite).Add(strerror(errno)).Add(")");
    } else {
      line.Clear();
    }
  }
  close(fd);
  if (!line.view().empty()) SayAbout(dir, line.view());
}

}  // namespace caldex
