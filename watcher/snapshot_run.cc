#include "watcher/snapshot_run.h"

#include <errno.h>

#include <cstring>

#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr char kDropName[] = "TRIBBS.SYS";

}  // namespace

bool DropFiles::Open(LineBuilder* error) {
  HostPath base;
  if (!PrivateDirectoryBase(&base)) {
    error->Format(kNoPrivateDirectory, {LinePart::Printable(base.view()), strerror(ENOENT)});
    return false;
  }
  switch (own_.MakeOwn(base.view(), "caldex-watch.")) {
    case OwnDirectoryResult::kMade:
      break;
    case OwnDirectoryResult::kNameTooLong:
      error->Format(kPrivateNameTooLong);
      return false;
    case OwnDirectoryResult::kNotMade:
      error->Format(kNoPrivateDirectory, {LinePart::Printable(base.view()), strerror(errno)});
      return false;
    case OwnDirectoryResult::kNotOpened:
      error->Format(kCannotOpenPrivate, {LinePart::Printable(own_.path().view()), strerror(errno)});
      return false;
  }
  file_.Assign(own_.path().view());
  file_.Append("/");
  file_.Append(kDropName);
  AsRunPath(&file_);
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

void WriteSnapshotReply(const WatchedDirectory& dir, const PendingRun& run,
                        std::string_view run_output) {
  char name[13];
  if (!dir.is_open() || !SnapshotReplyName(run.request_name, name, sizeof(name))) return;
  BoardFile reply_file = dir.directory.OpenName(name, NameOpen::kWriteExisting);
  LineBuilder line;
  if (!reply_file.is_open()) {
    // Gone: CALDEX.COM stopped waiting, and the request ran all the same.
    if (errno == ENOENT) return;
    if (errno == ELOOP) {
      line.Format(kReplySymbolicLink, {name});
    } else {
      line.Format(kReplyCannotOpen, {name, strerror(errno)});
    }
    SayAbout(dir, line.view());
    return;
  }
  FileStatus status;
  if (!reply_file.Status(&status) || status.kind != FileKind::kRegular) {
    line.Format(kReplyNotRegular, {name});
  } else if (status.links != 1) {
    line.Format(kReplyOtherNames, {name});
  } else {
    char reply[kMaxSnapshotReplyBytes];
    const size_t size = FormatSnapshotReply(run.sequence, run_output, reply, sizeof(reply));
    // In one write from its start, then cut to its size: CALDEX.COM reads
    // the whole reply or none of it.
    if (!reply_file.RewriteInPlace(reply, size)) {
      line.Format(kReplyCannotWrite, {name, strerror(errno)});
    }
  }
  reply_file.Close();
  if (!line.view().empty()) SayAbout(dir, line.view());
}

}  // namespace caldex
