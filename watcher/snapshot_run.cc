#include "watcher/snapshot_run.h"

#include <errno.h>

#include <cstring>

#include "watcher/messages.h"

namespace caldex {

void WriteSnapshotReply(const WatchedDirectory& dir, const PendingRun& run,
                        std::string_view run_output) {
  char name[13];
  if (!dir.is_open() || !SnapshotReplyName(run.request_name, name, sizeof(name))) return;
  const int fd = OpenReplyFile(dir, name);
  LineBuilder line;
  if (fd < 0) {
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
  bool regular = false;
  uint64_t links = 0;
  if (!LookAtReplyFile(fd, &regular, &links) || !regular) {
    line.Format(kReplyNotRegular, {name});
  } else if (links != 1) {
    line.Format(kReplyOtherNames, {name});
  } else {
    char reply[kMaxSnapshotReplyBytes];
    const size_t size = FormatSnapshotReply(run.sequence, run_output, reply, sizeof(reply));
    // In one write from its start, then cut to its size: CALDEX.COM reads
    // the whole reply or none of it.
    if (!RewriteReplyFile(fd, reply, size)) {
      line.Format(kReplyCannotWrite, {name, strerror(errno)});
    }
  }
  CloseReplyFile(fd);
  if (!line.view().empty()) SayAbout(dir, line.view());
}

}  // namespace caldex
