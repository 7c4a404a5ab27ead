#include "watcher/request_scan.h"

#include <errno.h>

#include <cstring>
#include <string_view>

#include "watcher/messages.h"
#include "watcher/snapshot_run.h"

namespace caldex {
namespace {

// "<name> <text> (<error>)<consequence>"
void SayRequest(const WatchedDirectory& dir, std::string_view name, std::string_view text,
                int error, std::string_view consequence) {
  LineBuilder line;
  line.AddPrintable(name).Add(" ").Add(text);
  if (error != 0) line.Add(" (").Add(strerror(error)).Add(")");
  line.Add(consequence);
  SayAbout(dir, line.view());
}

}  // namespace

bool RequestScanner::TryRunFile(size_t index, WatchedDirectory* dir, const char* name,
                                RequestMemory* memory, PendingRun* run) {
  ReadRequest(DirectoryOf(*dir), name, &request_);
  if (request_.verdict == RequestVerdict::kGone) return false;
  if (request_.identity_known && memory->Knows(request_.identity)) return false;
  if (request_.verdict != RequestVerdict::kRun) {
    // Said once, left as it is: the sysop may want to look at it, and the
    // next request written over it is a change that is looked at anew.
    // A file that could not even be looked at is said each time the
    // directory is looked through.
    if (request_.identity_known) memory->Remember(request_.identity);
    SayRequest(*dir, name, RefusalText(request_.verdict), request_.error, kNotRun);
    return false;
  }
  // Its run is the DOS side's, in the node's own DOS directory.
  char node_directory[kMaxSnapshotDirectoryBytes + 1] = {};
  if (DosPathOfHost(dir->host.view(), node_directory, kMaxSnapshotDirectoryBytes) == 0) {
    memory->Remember(request_.identity);
    LineBuilder line;
    line.AddPrintable(name).Add(kNodeOnNoDrive).Add(kNotRun);
    SayAbout(*dir, line.view());
    return false;
  }
  CheckSnapshotConfig(node_directory, request_.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    // Said once, like a refused request.
    memory->Remember(request_.identity);
    LineBuilder line;
    line.AddPrintable(name).Add(kNamesConfig).AddPrintable(config_.path.view()).Add(kLineSeparator);
    DescribeConfigRefusal(config_, &line);
    line.Add(kNotRun);
    SayAbout(*dir, line.view());
    return false;
  }
  const bool already_taken = strcmp(name, kTakenRequestName) == 0;
  bool taken = already_taken;
  if (!already_taken) {
    if (RenameEntry(*dir, name, kTakenRequestName)) {
      taken = true;
    } else if (errno == ENOENT) {
      return false;  // another watcher of the same directory took it
    } else {
      // It runs once from where it is; remembered, it is not run again
      // until the batch file writes it anew.
      SayRequest(*dir, name, kCannotMoveAside, errno, kRunsOnce);
      memory->Remember(request_.identity);
    }
  }
  *run = PendingRun();
  run->kind = RequestKind::kRunFile;
  run->directory = index;
  strncpy(run->request_name, taken ? kTakenRequestName : name, sizeof(run->request_name) - 1);
  run->identity = request_.identity;
  memcpy(run->argument, request_.argument, request_.argument_length + 1);
  run->config = config_.identity;
  memcpy(run->dos_directory, node_directory, sizeof(node_directory));
  return true;
}

// Reads one snapshot request and keeps it when it runs before the oldest
// seen so far. A refused one is said once and remembered.
void RequestScanner::ConsiderSnapshot(WatchedDirectory* dir, const char* name,
                                      RequestMemory* memory) {
  RequestOpening opening;
  const int fd = OpenRequestFile(DirectoryOf(*dir), name, kMaxSnapshotRequestBytes, &opening);
  if (opening.verdict == RequestVerdict::kGone) return;
  if (opening.identity_known && memory->Knows(opening.identity)) {
    if (fd >= 0) CloseRequestFile(fd);
    return;
  }
  const auto refuse = [&](std::string_view text, int error) {
    if (opening.identity_known) memory->Remember(opening.identity);
    SayRequest(*dir, name, text, error, kNotRun);
  };
  if (fd < 0) {
    refuse(opening.verdict == RequestVerdict::kTooLong ? kSnapshotTooLong
                                                       : RefusalText(opening.verdict),
           opening.error);
    return;
  }
  // Another name may be anyone's file, which its contents would reach
  // caldex as a drop file.
  if (opening.links > 1) {
    CloseRequestFile(fd);
    refuse(kHasOtherNames, 0);
    return;
  }
  errno = 0;
  const size_t got = ReadRequestBytes(fd, snapshot_bytes_, sizeof(snapshot_bytes_));
  const int read_error = errno;
  CloseRequestFile(fd);
  if (got == 0 && read_error != 0) {
    refuse(kCannotBeRead, read_error);
    return;
  }
  const SnapshotParse parse = ParseSnapshotRequest(snapshot_bytes_, got, &candidate_);
  if (parse.verdict == SnapshotVerdict::kIncomplete) {
    // CALDEX.COM writes a request at once; one that stays short of its END
    // line was cut off (the DOS side stopped, or its disk filled).
    if (WallClockSeconds() - opening.identity.mtime_seconds > kIncompleteRequestSeconds) {
      refuse(kCutShort, 0);
    } else {
      dir->holds_incomplete = true;
    }
    return;
  }
  if (parse.verdict != SnapshotVerdict::kComplete) {
    refuse(parse.reason, 0);
    return;
  }
  if (have_oldest_ && !RunsBefore(candidate_, oldest_)) return;
  oldest_ = candidate_;
  have_oldest_ = true;
  strncpy(oldest_name_, name, sizeof(oldest_name_) - 1);
  oldest_name_[sizeof(oldest_name_) - 1] = '\0';
  oldest_identity_ = opening.identity;
}

// Calls `visit` with each name in the directory until it returns true;
// true then.
template <typename Visit>
bool RequestScanner::VisitEntries(WatchedDirectory* dir, Visit visit) {
  DirectoryEntries reader(*dir);
  std::string_view entry;
  while (reader.Next(&entry)) {
    if (visit(entry.data(), entry)) return true;
  }
  return false;
}

// The oldest snapshot request, when its configuration passes: true with
// `run` filled in. A refused configuration is said once and remembered.
bool RequestScanner::TakeOldestSnapshot(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                        PendingRun* run) {
  CheckSnapshotConfig(oldest_.directory_view(), oldest_.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    memory->Remember(oldest_identity_);
    LineBuilder line;
    line.AddPrintable(oldest_name_)
        .Add(kNamesConfig)
        .AddPrintable(config_.path.view())
        .Add(kLineSeparator);
    DescribeConfigRefusal(config_, &line);
    line.Add(kNotRun);
    SayAbout(*dir, line.view());
    // CALDEX.COM waiting at the node hears it too, rather than waiting out
    // its bound and taking the call for queued.
    PendingRun refused;
    memcpy(refused.request_name, oldest_name_, sizeof(oldest_name_));
    refused.sequence = oldest_.sequence;
    LineBuilder reply;
    reply.Add(kWatcherProgram).Add(": ").Add(line.view()).Add("\n");
    WriteSnapshotReply(*dir, refused, reply.view());
    return false;
  }
  *run = PendingRun();
  run->kind = RequestKind::kSnapshot;
  run->directory = index;
  memcpy(run->request_name, oldest_name_, sizeof(oldest_name_));
  run->identity = oldest_identity_;
  memcpy(run->argument, oldest_.argument, oldest_.argument_length + 1);
  run->config = config_.identity;
  run->sequence = oldest_.sequence;
  const TimeText logoff = SnapshotLogoffTime(oldest_);
  memcpy(run->logoff_time, logoff.view().data(), logoff.size());
  memcpy(run->dos_directory, oldest_.directory, oldest_.directory_length + 1);
  memcpy(run->drop, oldest_.drop, oldest_.drop_length);
  run->drop_length = oldest_.drop_length;
  return true;
}

bool RequestScanner::NextRequest(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                 PendingRun* run) {
  if (TryRunFile(index, dir, kTakenRequestName, memory, run)) return true;
  dir->holds_incomplete = false;
  // A refused configuration leaves the request remembered, so the next look
  // finds the next one.
  for (;;) {
    have_oldest_ = false;
    VisitEntries(dir, [this, dir, memory](const char* name, std::string_view entry) {
      if (IsSnapshotRequestName(entry)) ConsiderSnapshot(dir, name, memory);
      return false;
    });
    if (!have_oldest_) break;
    if (TakeOldestSnapshot(index, dir, memory, run)) return true;
  }
  return VisitEntries(dir, [=, this](const char* name, std::string_view entry) {
    return IsRequestName(entry) && TryRunFile(index, dir, name, memory, run);
  });
}

void RequestScanner::FinishRequest(const PendingRun& run, WatchedDirectory* dir,
                                   RequestMemory* memory) {
  FileIdentity now;
  if (!EntryIdentity(*dir, run.request_name, &now)) return;
  if (!now.SameAs(run.identity)) {
    // Written again during the run: a new request, looked at next.
    dir->needs_scan = true;
    return;
  }
  if (!RemoveEntry(*dir, run.request_name)) {
    if (!memory->Knows(run.identity)) {
      SayRequest(*dir, run.request_name, kCannotBeRemoved, errno, kNotRunAgain);
    }
    memory->Remember(run.identity);
  }
}

}  // namespace caldex
