#include "watcher/snapshot_run.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>

#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr char kDropName[] = "TRIBBS.SYS";

// $XDG_RUNTIME_DIR when it is the user's own private directory, as a
// session's runtime directory is; /tmp otherwise.
std::string_view PrivateBase() {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  HostPath path;
  FileStatus info;
  if (runtime != nullptr && runtime[0] == '/' && path.Assign(runtime) &&
      HostPathStatus(path, false, &info) && info.kind == FileKind::kDirectory &&
      info.owner == geteuid() && (info.mode & 077) == 0) {
    return runtime;
  }
  return "/tmp";
}

}  // namespace

bool DropFiles::Open(LineBuilder* error) {
  switch (own_.MakeOwn(PrivateBase(), "caldex-watch.")) {
    case OwnDirectoryResult::kMade:
      break;
    case OwnDirectoryResult::kNameTooLong:
      error->Format(kPrivateNameTooLong);
      return false;
    case OwnDirectoryResult::kNotMade:
      error->Format(kNoPrivateDirectory, {LinePart::Printable(PrivateBase()), strerror(errno)});
      return false;
    case OwnDirectoryResult::kNotOpened:
      error->Format(kCannotOpenPrivate, {LinePart::Printable(own_.path().view()), strerror(errno)});
      return false;
  }
  file_.Assign(own_.path().view());
  file_.Append("/");
  file_.Append(kDropName);
  return true;
}

void DropFiles::Close() {
  if (!own_.is_open()) return;
  Remove();
  own_.RemoveOwn();
}

const char* DropFiles::Write(const PendingRun& run) {
  if (!own_.is_open()) {
    errno = EBADF;
    return nullptr;
  }
  // Left over from a run that did not get to remove it.
  own_.Remove(kDropName);
  BoardFile file = own_.OpenName(kDropName, NameOpen::kCreateNew);
  if (!file.is_open()) return nullptr;
  const bool written = file.WriteAtStart(run.drop, run.drop_length);
  const int write_error = errno;
  file.Close();
  if (!written) {
    own_.Remove(kDropName);
    errno = write_error;
    return nullptr;
  }
  return file_.c_str();
}

void DropFiles::Remove() {
  if (own_.is_open()) own_.Remove(kDropName);
}

}  // namespace caldex
