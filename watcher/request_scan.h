// Finding the next request in a node's directory, checked, claimed and
// ready to run.
//
// Two kinds of request ask for a run:
//
//   CALDEX.RUN (request_file.h), whose run gets its first line as the one
//     argument.
//   CDXnnnnn.REQ (snapshot_request.h), which CALDEX.COM writes at the end
//     of a call: a node's requests run oldest first by their own order
//     (RunsBefore, since numbers are reused), each with the snapshot's
//     TRIBBS.SYS, logoff time and DOS directory.
//
// A request is claimed before its run by renaming it in its directory, never
// over a name that is there (node_claim.h): CALDEX.RUN becomes CALDEX.$RN,
// CDXnnnnn.REQ becomes CDXnnnnn.$RN. Of two watchers only one can claim a
// request, and a claimed request found at start is one whose run was cut off
// (or is to be tried again): it runs first, unless the list holds it
// already (the watcher checks its newest entry, caldex's rule against the
// same caller again stands behind that). A request that cannot be claimed
// is not run, and said once.
//
// A refused request (its file or its configuration breaks a rule) is kept
// under a name the watcher never runs by itself, CALDEX.REF or
// CDXnnnnn.REF (CDXnnnnn.R01 to .R09 where that is taken), and the journal
// says how to queue it again: a rename back. The first kRefusalsSaidWhole
// refusals of a burst are said whole, the rest are counted into one line
// ("and 299 more refused requests in C:\TRIBBS\NODE2"). Only where a refused request cannot be
// renamed is it remembered (request_memory.h) instead.
//
// A taken CALDEX.$RN comes first, then the claimed snapshot requests, then
// the queued ones, then CALDEX.RUN. The watcher starts every PendingRun
// alike, and the configuration rule (config_check.h) holds for every kind.
#ifndef CALDEX_WATCHER_REQUEST_SCAN_H_
#define CALDEX_WATCHER_REQUEST_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/checked_config.h"
#include "watcher/config_check.h"
#include "watcher/request_file.h"
#include "watcher/request_memory.h"
#include "watcher/snapshot_request.h"
#include "watcher/watch_options.h"
#include "watcher/watched_directory.h"

namespace caldex {

enum class RequestKind { kRunFile, kSnapshot };

// A burst of refused requests in one directory: so many are said whole.
constexpr size_t kRefusalsSaidWhole = 8;

// A snapshot request still being written after this many seconds since its
// last change is given up as cut short.
constexpr long kIncompleteRequestSeconds = 30;

struct PendingRun {
  RequestKind kind = RequestKind::kRunFile;
  size_t directory = 0;
  char request_name[16] = {};  // the name the request has now, claimed
  char queued_name[16] = {};   // the name that queues it: CALDEX.RUN, CDXnnnnn.REQ
  bool found_claimed = false;  // claimed before this look: a run cut off, or a retry
  FileIdentity identity;
  char argument[kMaxRequestBytes + 1] = {};
  CheckedConfig config;  // the configuration file the argument names, as checked
  // kSnapshot: what CALDEX.COM took at the call's end.
  uint32_t sequence = 0;
  char logoff_time[6] = {};  // "HH:MM"
  char dos_directory[kMaxSnapshotDirectoryBytes + 1] = {};
  char drop[kMaxSnapshotDropBytes] = {};
  size_t drop_length = 0;
};

enum class ScanResult {
  kNothing,  // no request to run in the directory
  kFound,    // `run` is filled in, the request claimed
  kMore,     // a request was refused; the directory is to be looked through again
};

class RequestScanner {
 public:
  // Looks through the directory for a request to run. Each look refuses at
  // most one request by its configuration (kMore then), so that other
  // nodes' requests are looked at in between. A snapshot request still
  // being written sets the directory's holds_incomplete.
  ScanResult NextRequest(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                         PendingRun* run);
  // After a run that is over for good: removes the claimed request, unless
  // it was written again meanwhile, which makes the directory be looked
  // through again.
  void FinishRequest(const PendingRun& run, WatchedDirectory* dir, RequestMemory* memory);
  // After a run that caldex refused: keeps the request aside.
  void KeepRefused(const PendingRun& run, WatchedDirectory* dir, RequestMemory* memory);

 private:
  ScanResult Look(size_t index, WatchedDirectory* dir, RequestMemory* memory, PendingRun* run);
  bool TryRunFile(size_t index, WatchedDirectory* dir, const char* name, RequestMemory* memory,
                  PendingRun* run);
  template <typename Visit>
  bool VisitEntries(WatchedDirectory* dir, Visit visit);
  // The oldest snapshot request of a kind seen in one look.
  struct Oldest {
    bool have = false;
    SnapshotRequest request;
    char name[16] = {};
    FileIdentity identity;
  };
  // Keeps the snapshot request in `oldest` when it may run and runs before
  // the one kept there (in a sweep, refuses it instead when it names the
  // swept configuration).
  void ConsiderSnapshot(size_t index, WatchedDirectory* dir, const char* name,
                        RequestMemory* memory, Oldest* oldest);
  bool TakeOldestSnapshot(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                          PendingRun* run, const Oldest& oldest, bool claimed);
  void RefuseConfig(size_t index, WatchedDirectory* dir, const char* name,
                    const FileIdentity& identity, uint32_t sequence, std::string_view line,
                    RequestMemory* memory);
  // Renames a request to its claimed name; false when it is not to run now.
  bool Claim(WatchedDirectory* dir, const char* name, const char* claimed,
             const FileIdentity& identity, RequestMemory* memory);
  // Says a refusal (the first of a burst whole) and keeps the request aside.
  void Refuse(size_t index, WatchedDirectory* dir, const char* name, const FileIdentity* identity,
              std::string_view line, RequestMemory* memory);
  // Ends a burst of refusals in the directory with its count.
  void EndBurst(size_t index, const WatchedDirectory& dir);

  Request request_;
  ConfigCheck config_;
  SnapshotRequest candidate_;
  Oldest claimed_;  // CDXnnnnn.$RN
  Oldest queued_;   // CDXnnnnn.REQ
  // While set, a look refuses the requests of this configuration that its
  // check still refuses.
  const SnapshotRequest* sweep_ = nullptr;
  SnapshotRequest sweep_request_;
  char snapshot_bytes_[kMaxSnapshotRequestBytes + 1] = {};
  // Per directory: the refusals said whole, and how many were counted since.
  size_t burst_said_[kMaxWatchedDirectories] = {};
  size_t burst_more_[kMaxWatchedDirectories] = {};
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_REQUEST_SCAN_H_
