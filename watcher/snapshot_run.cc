#include "watcher/snapshot_run.h"

#include <errno.h>

#include <cstring>

#include "watcher/messages.h"

namespace caldex {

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
