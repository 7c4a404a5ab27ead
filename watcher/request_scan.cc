#include "watcher/request_scan.h"

#include <errno.h>

#include <cstring>
#include <string_view>

#include "watcher/messages.h"
#include "watcher/node_claim.h"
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

// "<name> <text> (<error>): caldex-watch's user needs write permission on
// <directory><consequence>"
void SayRenameRefused(const WatchedDirectory& dir, std::string_view name, std::string_view text,
                      int error, std::string_view consequence) {
  LineBuilder line;
  line.AddPrintable(name).Add(" ").Add(text).Add(" (").Add(strerror(error)).Add(")");
  // EEXIST: every name it could take is taken, and the sysop sees which.
  if (error != EEXIST) line.Add(kUserNeedsWrite).AddPrintable(dir.host.view());
  // In a directory with the sticky bit, only a file's owner or the
  // directory's may rename it.
  if (error == EPERM) line.Add(kOrOwnership);
  line.Add(consequence);
  SayAbout(dir, line.view());
}

std::string_view QueuedNameOf(const char* name, char* snapshot_name, size_t capacity) {
  if (IsRequestName(name) || strcmp(name, kTakenRequestName) == 0) return kRequestName;
  if (SnapshotNameWith(name, "REQ", snapshot_name, capacity)) return snapshot_name;
  return name;
}

}  // namespace

bool RequestScanner::Claim(WatchedDirectory* dir, const char* name, const char* claimed,
                           const FileIdentity& identity, RequestMemory* memory) {
  if (RenameEntryNoReplace(*dir, name, claimed)) return true;
  const int error = errno;
  if (error == ENOENT) return false;  // another watcher of the same directory took it
  // Not run: remembered, it is said once while it stays as it is.
  memory->Remember(identity);
  if (error == EEXIST) {
    LineBuilder line;
    line.AddPrintable(name).Add(" ").Add(kCannotBeClaimed).Add(kClaimedIsThere).Add(kNotRun);
    SayAbout(*dir, line.view());
  } else {
    SayRenameRefused(*dir, name, kCannotBeClaimed, error, kNotRun);
  }
  return false;
}

void RequestScanner::Refuse(size_t index, WatchedDirectory* dir, const char* name,
                            const FileIdentity* identity, std::string_view line,
                            RequestMemory* memory) {
  const bool say = burst_said_[index] < kRefusalsSaidWhole;
  if (say) {
    if (!line.empty()) SayAbout(*dir, line);
    ++burst_said_[index];
  } else {
    ++burst_more_[index];
  }
  // Kept under a name the watcher never runs by itself; a number's earlier
  // refused request keeps its name.
  char queued[16];
  const std::string_view queued_name = QueuedNameOf(name, queued, sizeof(queued));
  char kept[16];
  const bool snapshot = queued_name != kRequestName;
  bool renamed = false;
  int error = 0;
  for (int attempt = 0; attempt <= 9 && !renamed; ++attempt) {
    const char extension[4] = {'R', '0', static_cast<char>('0' + attempt), '\0'};
    if (!snapshot) {
      memcpy(kept, kKeptRequestName, sizeof(kKeptRequestName));
      if (attempt > 0) memcpy(kept + 7, extension, 3);
    } else if (!SnapshotNameWith(name, attempt == 0 ? "REF" : extension, kept, sizeof(kept))) {
      break;
    }
    renamed = RenameEntryNoReplace(*dir, name, kept);
    error = errno;
    if (!renamed && error != EEXIST) break;
  }
  if (renamed) {
    if (!say) return;
    LineBuilder kept_line;
    kept_line.AddPrintable(name)
        .Add(kKeptAs)
        .Add(kept)
        .Add(kRenameBack)
        .AddPrintable(queued_name)
        .Add(kToRunIt);
    SayAbout(*dir, kept_line.view());
    return;
  }
  if (error == ENOENT) return;
  // Left where it is: remembered, it is not looked at again until it
  // changes. A file that could not even be looked at is said each time the
  // directory is looked through.
  if (identity != nullptr) memory->Remember(*identity);
  if (say) SayRenameRefused(*dir, name, kCannotBeKept, error, kNotRunAgainHere);
}

void RequestScanner::EndBurst(size_t index, const WatchedDirectory& dir) {
  if (burst_more_[index] > 0) {
    LineBuilder line;
    line.Add(kAndMore)
        .AddNumber(static_cast<long>(burst_more_[index]))
        .Add(kMoreRefused)
        .AddPrintable(dir.prefix.view());
    WriteLine(2, kWatcherProgram, line.view());
  }
  burst_said_[index] = 0;
  burst_more_[index] = 0;
}

bool RequestScanner::TryRunFile(size_t index, WatchedDirectory* dir, const char* name,
                                RequestMemory* memory, PendingRun* run) {
  ReadRequest(DirectoryOf(*dir), name, &request_);
  if (request_.verdict == RequestVerdict::kGone) return false;
  if (request_.identity_known && memory->Knows(request_.identity)) return false;
  const FileIdentity* identity = request_.identity_known ? &request_.identity : nullptr;
  if (request_.verdict != RequestVerdict::kRun) {
    LineBuilder line;
    line.AddPrintable(name).Add(" ").Add(RefusalText(request_.verdict));
    if (request_.error != 0) line.Add(" (").Add(strerror(request_.error)).Add(")");
    line.Add(kNotRun);
    Refuse(index, dir, name, identity, line.view(), memory);
    return false;
  }
  CheckConfig(request_.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    LineBuilder line;
    line.AddPrintable(name)
        .Add(kNamesConfig)
        .AddPrintable(request_.argument_view())
        .Add(kLineSeparator);
    DescribeConfigRefusal(config_, &line);
    line.Add(kNotRun);
    Refuse(index, dir, name, identity, line.view(), memory);
    return false;
  }
  const bool claimed = strcmp(name, kTakenRequestName) == 0;
  if (!claimed && !Claim(dir, name, kTakenRequestName, request_.identity, memory)) return false;
  *run = PendingRun();
  run->kind = RequestKind::kRunFile;
  run->directory = index;
  memcpy(run->request_name, kTakenRequestName, sizeof(kTakenRequestName));
  memcpy(run->queued_name, kRequestName, sizeof(kRequestName));
  run->identity = request_.identity;
  memcpy(run->argument, request_.argument, request_.argument_length + 1);
  run->config = config_.identity;
  return true;
}

// Reads one snapshot request and keeps it when it runs before the oldest
// seen so far. A refused one is kept aside.
void RequestScanner::ConsiderSnapshot(size_t index, WatchedDirectory* dir, const char* name,
                                      RequestMemory* memory) {
  RequestOpening opening;
  const int fd = OpenRequestFile(DirectoryOf(*dir), name, kMaxSnapshotRequestBytes, &opening);
  if (opening.verdict == RequestVerdict::kGone) return;
  if (opening.identity_known && memory->Knows(opening.identity)) {
    if (fd >= 0) CloseRequestFile(fd);
    return;
  }
  const auto refuse = [&](std::string_view text, int error) {
    LineBuilder line;
    line.AddPrintable(name).Add(" ").Add(text);
    if (error != 0) line.Add(" (").Add(strerror(error)).Add(")");
    line.Add(kNotRun);
    Refuse(index, dir, name, opening.identity_known ? &opening.identity : nullptr, line.view(),
           memory);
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

// The oldest snapshot request, when its configuration passes and it is
// claimed: true with `run` filled in. A refused configuration keeps it
// aside.
bool RequestScanner::TakeOldestSnapshot(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                        PendingRun* run, bool claimed) {
  CheckSnapshotConfig(oldest_.directory_view(), oldest_.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    LineBuilder line;
    line.AddPrintable(oldest_name_)
        .Add(kNamesConfig)
        .AddPrintable(config_.path.view())
        .Add(kLineSeparator);
    DescribeConfigRefusal(config_, &line);
    line.Add(kNotRun);
    // CALDEX.COM waiting at the node hears it too, rather than waiting out
    // its bound and taking the call for queued.
    PendingRun refused;
    memcpy(refused.request_name, oldest_name_, sizeof(oldest_name_));
    refused.sequence = oldest_.sequence;
    LineBuilder reply;
    reply.Add(kWatcherProgram).Add(": ").Add(line.view()).Add("\n");
    Refuse(index, dir, oldest_name_, &oldest_identity_, line.view(), memory);
    WriteSnapshotReply(*dir, refused, reply.view());
    return false;
  }
  char claimed_name[16];
  if (!SnapshotNameWith(oldest_name_, "$RN", claimed_name, sizeof(claimed_name))) return false;
  if (!claimed && !Claim(dir, oldest_name_, claimed_name, oldest_identity_, memory)) return false;
  *run = PendingRun();
  run->kind = RequestKind::kSnapshot;
  run->directory = index;
  memcpy(run->request_name, claimed_name, sizeof(claimed_name));
  SnapshotNameWith(oldest_name_, "REQ", run->queued_name, sizeof(run->queued_name));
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

ScanResult RequestScanner::Look(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                PendingRun* run) {
  if (TryRunFile(index, dir, kTakenRequestName, memory, run)) return ScanResult::kFound;
  dir->holds_incomplete = false;
  // The claimed requests first: they are older than any still queued.
  for (const bool claimed : {true, false}) {
    have_oldest_ = false;
    VisitEntries(dir,
                 [this, index, dir, memory, claimed](const char* name, std::string_view entry) {
                   if (claimed ? IsClaimedSnapshotName(entry) : IsSnapshotRequestName(entry)) {
                     ConsiderSnapshot(index, dir, name, memory);
                   }
                   return false;
                 });
    if (have_oldest_) {
      return TakeOldestSnapshot(index, dir, memory, run, claimed) ? ScanResult::kFound
                                                                  : ScanResult::kMore;
    }
  }
  const bool found = VisitEntries(dir, [=, this](const char* name, std::string_view entry) {
    return IsRequestName(entry) && TryRunFile(index, dir, name, memory, run);
  });
  return found ? ScanResult::kFound : ScanResult::kNothing;
}

ScanResult RequestScanner::NextRequest(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                       PendingRun* run) {
  const ScanResult result = Look(index, dir, memory, run);
  if (result != ScanResult::kMore) EndBurst(index, *dir);
  return result;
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

void RequestScanner::KeepRefused(const PendingRun& run, WatchedDirectory* dir,
                                 RequestMemory* memory) {
  FileIdentity now;
  if (!EntryIdentity(*dir, run.request_name, &now)) return;
  // Said whole: the run's own lines were the refusal.
  burst_said_[run.directory] = 0;
  // The line that says why was the run's outcome line; this says where the
  // request went.
  Refuse(run.directory, dir, run.request_name, &now, {}, memory);
  EndBurst(run.directory, *dir);
}

}  // namespace caldex
