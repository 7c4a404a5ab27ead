#include "watcher/request_scan.h"

#include <errno.h>

#include <cstring>
#include <string_view>

#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/node_claim.h"
#include "watcher/snapshot_run.h"

namespace caldex {
namespace {

// "<name> <refusal>, not run", with the system's reason after the refusal
// when there is one.
void PutRefusal(std::string_view name, std::string_view refusal, int error, LineBuilder* line) {
  if (error != 0) {
    line->Format(kRequestNotRunWhy, {LinePart::Printable(name), refusal, strerror(error)});
  } else {
    line->Format(kRequestNotRun, {LinePart::Printable(name), refusal});
  }
}

// The lines of a request that could not be renamed (claimed or kept aside).
struct RenameRefusal {
  LineTemplate needs_write;
  LineTemplate needs_ownership;  // EPERM: the sticky bit's rule
  LineTemplate names_taken;      // EEXIST: every name it could take is taken
};
constexpr RenameRefusal kClaimRefused{kClaimNeedsWrite, kClaimNeedsOwnership, kClaimedIsThere};
constexpr RenameRefusal kKeepRefused{kKeepNeedsWrite, kKeepNeedsOwnership, kKeepNamesTaken};

void SayRenameRefused(const WatchedDirectory& dir, std::string_view name, int error,
                      const RenameRefusal& refusal) {
  const LineTemplate said = error == EEXIST  ? refusal.names_taken
                            : error == EPERM ? refusal.needs_ownership
                                             : refusal.needs_write;
  LineBuilder line;
  line.Format(said,
              {LinePart::Printable(name), strerror(error), LinePart::Printable(dir.host.view())});
  SayAbout(dir, line.view());
}

// The identity of the entry `name`, a link not followed; false when it is
// not there.
bool EntryIdentity(const WatchedDirectory& dir, const char* name, FileIdentity* identity) {
  FileStatus status;
  if (!dir.directory.NameStatus(name, &status)) return false;
  *identity = status.identity;
  return true;
}

std::string_view QueuedNameOf(const char* name, char* snapshot_name, size_t capacity) {
  if (IsRequestName(name) || strcmp(name, kTakenRequestName) == 0) return kRequestName;
  if (SnapshotNameWith(name, "REQ", snapshot_name, capacity)) return snapshot_name;
  return name;
}

}  // namespace

bool RequestScanner::Claim(WatchedDirectory* dir, const char* name, const char* claimed,
                           const FileIdentity& identity, RequestMemory* memory) {
  if (dir->directory.RenameNoReplace(name, claimed)) return true;
  const int error = errno;
  if (error == ENOENT) return false;  // another watcher of the same directory took it
  // Not run: remembered, it is said once while it stays as it is.
  memory->Remember(identity);
  SayRenameRefused(*dir, name, error, kClaimRefused);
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
    renamed = dir->directory.RenameNoReplace(name, kept);
    error = errno;
    if (!renamed && error != EEXIST) break;
  }
  if (renamed) {
    if (!say) return;
    LineBuilder kept_line;
    kept_line.Format(kKeptAs, {LinePart::Printable(name), kept, LinePart::Printable(queued_name)});
    SayAbout(*dir, kept_line.view());
    return;
  }
  if (error == ENOENT) return;
  // Left where it is: remembered, it is not looked at again until it
  // changes. A file that could not even be looked at is said each time the
  // directory is looked through.
  if (identity != nullptr) memory->Remember(*identity);
  if (say) SayRenameRefused(*dir, name, error, kKeepRefused);
}

void RequestScanner::EndBurst(size_t index, const WatchedDirectory& dir) {
  if (burst_more_[index] > 0) {
    LineBuilder line;
    line.Format(kMoreRefused, {burst_more_[index], LinePart::Printable(dir.prefix.view())});
    WriteLine(2, kWatcherProgram, line.view());
  }
  burst_said_[index] = 0;
  burst_more_[index] = 0;
}

namespace {

// "<name> names <configuration>: <why>, not run", for a configuration the
// check refused.
void PutConfigRefusal(std::string_view name, const ConfigCheck& check, LineBuilder* line) {
  LineBuilder why;
  DescribeConfigRefusal(check, &why);
  line->Format(kConfigRefused,
               {LinePart::Printable(name), LinePart::Printable(check.path.view()), why.view()});
}

}  // namespace

bool RequestScanner::TryRunFile(size_t index, WatchedDirectory* dir, const char* name,
                                RequestMemory* memory, PendingRun* run) {
  ReadRequest(dir->directory, name, &request_);
  if (request_.still_written) dir->holds_incomplete = true;
  if (request_.verdict == RequestVerdict::kGone) return false;
  if (request_.identity_known && memory->Knows(request_.identity)) return false;
  const FileIdentity* identity = request_.identity_known ? &request_.identity : nullptr;
  if (request_.verdict == RequestVerdict::kEmpty && !memory->Knows(request_.identity)) {
    // Perhaps still being written (the batch file's ECHO has made it, not
    // yet filled it): said once and left, and looked at again once written.
    memory->Remember(request_.identity);
    LineBuilder line;
    PutRefusal(name, kIsEmpty.text, 0, &line);
    SayAbout(*dir, line.view());
    return false;
  }
  if (request_.verdict != RequestVerdict::kRun) {
    LineBuilder line;
    PutRefusal(name, RefusalText(request_.verdict), request_.error, &line);
    Refuse(index, dir, name, identity, line.view(), memory);
    return false;
  }
  // Its run is the DOS side's, in the node's own DOS directory.
  char node_directory[kMaxSnapshotDirectoryBytes + 1] = {};
  if (DosPathOfHost(dir->host.view(), node_directory, kMaxSnapshotDirectoryBytes) == 0) {
    memory->Remember(request_.identity);
    LineBuilder line;
    line.Format(kNodeOnNoDrive, {LinePart::Printable(name)});
    SayAbout(*dir, line.view());
    return false;
  }
  CheckSnapshotConfig(node_directory, request_.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    LineBuilder line;
    PutConfigRefusal(name, config_, &line);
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
  memcpy(run->dos_directory, node_directory, sizeof(node_directory));
  return true;
}

// Reads one snapshot request and keeps it when it runs before the oldest
// seen so far. A refused one is kept aside.
void RequestScanner::ConsiderSnapshot(size_t index, WatchedDirectory* dir, const char* name,
                                      RequestMemory* memory, Oldest* oldest) {
  RequestOpening opening;
  BoardFile file = OpenRequestFile(dir->directory, name, kMaxSnapshotRequestBytes, &opening);
  if (opening.still_written) dir->holds_incomplete = true;
  if (opening.verdict == RequestVerdict::kGone) return;
  if (opening.identity_known && memory->Knows(opening.identity)) return;
  const auto refuse = [&](std::string_view text, int error) {
    LineBuilder line;
    PutRefusal(name, text, error, &line);
    Refuse(index, dir, name, opening.identity_known ? &opening.identity : nullptr, line.view(),
           memory);
  };
  if (!file.is_open()) {
    refuse(opening.verdict == RequestVerdict::kTooLong ? kSnapshotTooLong.text
                                                       : RefusalText(opening.verdict),
           opening.error);
    return;
  }
  // Another name may be anyone's file, which its contents would reach
  // caldex as a drop file.
  if (opening.links > 1) {
    file.Close();
    refuse(kHasOtherNames.text, 0);
    return;
  }
  errno = 0;
  const size_t got = file.ReadAt(snapshot_bytes_, sizeof(snapshot_bytes_), 0);
  const int read_error = errno;
  file.Close();
  if (got == 0 && read_error != 0) {
    refuse(kCannotBeRead.text, read_error);
    return;
  }
  const SnapshotParse parse = ParseSnapshotRequest(snapshot_bytes_, got, &candidate_);
  if (parse.verdict == SnapshotVerdict::kIncomplete) {
    // CALDEX.COM writes a request at once; one that stays short of its END
    // line was cut off (the DOS side stopped, or its disk filled).
    if (WallClockSeconds() - opening.identity.mtime_seconds > kIncompleteRequestSeconds) {
      refuse(kCutShort.text, 0);
    } else {
      dir->holds_incomplete = true;
    }
    return;
  }
  if (parse.verdict != SnapshotVerdict::kComplete) {
    refuse(parse.reason, 0);
    return;
  }
  if (sweep_ != nullptr) {
    // Refused like the request before it: the same configuration, checked
    // once more, since a call queued after the sysop mended it must run.
    if (candidate_.directory_view() != sweep_->directory_view() ||
        candidate_.argument_view() != sweep_->argument_view()) {
      return;
    }
    CheckSnapshotConfig(candidate_.directory_view(), candidate_.argument_view(), &config_);
    if (config_.verdict == ConfigVerdict::kTrusted) return;
    LineBuilder line;
    PutConfigRefusal(name, config_, &line);
    RefuseConfig(index, dir, name, opening.identity, candidate_.sequence, line.view(), memory);
    return;
  }
  if (oldest->have && !RunsBefore(candidate_, oldest->request)) return;
  oldest->request = candidate_;
  oldest->have = true;
  strncpy(oldest->name, name, sizeof(oldest->name) - 1);
  oldest->name[sizeof(oldest->name) - 1] = '\0';
  oldest->identity = opening.identity;
}

// A request refused for its configuration: CALDEX.COM waiting at the node
// hears it too, rather than waiting out its bound and taking the call for
// queued; then it is kept aside.
void RequestScanner::RefuseConfig(size_t index, WatchedDirectory* dir, const char* name,
                                  const FileIdentity& identity, uint32_t sequence,
                                  std::string_view line, RequestMemory* memory) {
  PendingRun refused;
  strncpy(refused.request_name, name, sizeof(refused.request_name) - 1);
  refused.sequence = sequence;
  LineBuilder reply;
  reply.Add(kWatcherProgram).Add(": ").Add(line).Add("\n");
  WriteSnapshotReply(*dir, refused, reply.view());
  Refuse(index, dir, name, &identity, line, memory);
}

// Calls `visit` with each name in the directory until it returns true;
// true then.
template <typename Visit>
bool RequestScanner::VisitEntries(WatchedDirectory* dir, Visit visit) {
  BoardDirectoryEntries reader(dir->directory);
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
                                        PendingRun* run, const Oldest& oldest, bool claimed) {
  const SnapshotRequest& request = oldest.request;
  CheckSnapshotConfig(request.directory_view(), request.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    LineBuilder line;
    PutConfigRefusal(oldest.name, config_, &line);
    RefuseConfig(index, dir, oldest.name, oldest.identity, request.sequence, line.view(), memory);
    // The node's other requests that name the same configuration go with
    // it, in one more look, rather than one look each (a flood of them).
    sweep_request_ = request;
    sweep_ = &sweep_request_;
    VisitEntries(dir, [&](const char* name, std::string_view entry) {
      if (IsClaimedSnapshotName(entry) || IsSnapshotRequestName(entry)) {
        ConsiderSnapshot(index, dir, name, memory, nullptr);
      }
      return false;
    });
    sweep_ = nullptr;
    return false;
  }
  char claimed_name[16];
  if (!SnapshotNameWith(oldest.name, "$RN", claimed_name, sizeof(claimed_name))) return false;
  if (!claimed && !Claim(dir, oldest.name, claimed_name, oldest.identity, memory)) return false;
  *run = PendingRun();
  run->kind = RequestKind::kSnapshot;
  run->directory = index;
  run->found_claimed = claimed;
  memcpy(run->request_name, claimed_name, sizeof(claimed_name));
  SnapshotNameWith(oldest.name, "REQ", run->queued_name, sizeof(run->queued_name));
  run->identity = oldest.identity;
  memcpy(run->argument, request.argument, request.argument_length + 1);
  run->config = config_.identity;
  run->sequence = request.sequence;
  const TimeText logoff = SnapshotLogoffTime(request);
  memcpy(run->logoff_time, logoff.view().data(), logoff.size());
  memcpy(run->dos_directory, request.directory, request.directory_length + 1);
  memcpy(run->drop, request.drop, request.drop_length);
  run->drop_length = request.drop_length;
  return true;
}

ScanResult RequestScanner::Look(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                PendingRun* run) {
  if (TryRunFile(index, dir, kTakenRequestName, memory, run)) return ScanResult::kFound;
  dir->holds_incomplete = false;
  // One look through the names. The claimed requests run first, being older
  // than any still queued, then the queued ones, then CALDEX.RUN (in any
  // letter case; the first few names of it are tried).
  claimed_.have = false;
  queued_.have = false;
  constexpr size_t kRunFileNames = 4;
  char run_files[kRunFileNames][16] = {};
  size_t run_file_count = 0;
  VisitEntries(dir, [&](const char* name, std::string_view entry) {
    if (IsClaimedSnapshotName(entry)) {
      ConsiderSnapshot(index, dir, name, memory, &claimed_);
    } else if (IsSnapshotRequestName(entry)) {
      ConsiderSnapshot(index, dir, name, memory, &queued_);
    } else if (IsRequestName(entry) && run_file_count < kRunFileNames) {
      memcpy(run_files[run_file_count++], entry.data(), entry.size());
    }
    return false;
  });
  if (claimed_.have || queued_.have) {
    const bool claimed = claimed_.have;
    return TakeOldestSnapshot(index, dir, memory, run, claimed ? claimed_ : queued_, claimed)
               ? ScanResult::kFound
               : ScanResult::kMore;
  }
  for (size_t i = 0; i < run_file_count; ++i) {
    if (TryRunFile(index, dir, run_files[i], memory, run)) return ScanResult::kFound;
  }
  // More of them than were tried, and the ones tried kept aside: looked
  // through again for the rest.
  if (run_file_count < kRunFileNames) return ScanResult::kNothing;
  FileIdentity left;
  for (size_t i = 0; i < run_file_count; ++i) {
    if (!EntryIdentity(*dir, run_files[i], &left)) return ScanResult::kMore;
  }
  return ScanResult::kNothing;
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
  if (!dir->directory.Remove(run.request_name)) {
    if (!memory->Knows(run.identity)) {
      LineBuilder line;
      line.Format(kCannotBeRemoved, {LinePart::Printable(run.request_name), strerror(errno)});
      SayAbout(*dir, line.view());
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
