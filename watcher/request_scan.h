// Finding the next request in a node's directory, checked and ready to run.
//
// Two kinds of request ask for a run:
//
//   CALDEX.RUN (request_file.h), whose run gets its first line as the one
//     argument; while it runs it is kept under the name CALDEX.$RN.
//   CDXnnnnn.REQ (snapshot_request.h), which CALDEX.COM writes at the end
//     of a call: a node's requests run oldest first by their own order
//     (RunsBefore, since numbers are reused), each with the snapshot's
//     TRIBBS.SYS, logoff time and DOS directory. It stays under its name
//     while it runs, for CALDEX.COM never reuses a number that is taken.
//
// A taken CALDEX.$RN comes first, then the snapshot requests, then
// CALDEX.RUN. The watcher starts every PendingRun alike, and the
// configuration rule (config_check.h) holds for every kind.
#ifndef CALDEX_WATCHER_REQUEST_SCAN_H_
#define CALDEX_WATCHER_REQUEST_SCAN_H_

#include <cstddef>
#include <cstdint>

#include "common/checked_config.h"
#include "watcher/config_check.h"
#include "watcher/request_file.h"
#include "watcher/request_memory.h"
#include "watcher/snapshot_request.h"
#include "watcher/watched_directory.h"

namespace caldex {

enum class RequestKind { kRunFile, kSnapshot };

// A snapshot request still being written after this many seconds since its
// last change is given up as cut short.
constexpr long kIncompleteRequestSeconds = 30;

struct PendingRun {
  RequestKind kind = RequestKind::kRunFile;
  size_t directory = 0;
  char request_name[16] = {};  // the name the request has now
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

class RequestScanner {
 public:
  // Looks through the directory for a request to run: true with `run`
  // filled in, the request moved aside where it can be. Requests refused
  // on the way are said once and remembered, and so not looked at again
  // until they change. A snapshot request still being written sets the
  // directory's holds_incomplete.
  bool NextRequest(size_t index, WatchedDirectory* dir, RequestMemory* memory, PendingRun* run);
  // After the run: removes the request, unless it was written again
  // meanwhile, which makes the directory be looked through again.
  void FinishRequest(const PendingRun& run, WatchedDirectory* dir, RequestMemory* memory);

 private:
  bool TryRunFile(size_t index, WatchedDirectory* dir, const char* name, RequestMemory* memory,
                  PendingRun* run);
  template <typename Visit>
  bool VisitEntries(WatchedDirectory* dir, Visit visit);
  // Keeps the snapshot request in oldest_ when it may run and runs before
  // the one kept there.
  void ConsiderSnapshot(WatchedDirectory* dir, const char* name, RequestMemory* memory);
  bool TakeOldestSnapshot(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                          PendingRun* run);

  Request request_;
  ConfigCheck config_;
  SnapshotRequest candidate_;
  SnapshotRequest oldest_;
  bool have_oldest_ = false;
  char oldest_name_[16] = {};
  FileIdentity oldest_identity_;
  char snapshot_bytes_[kMaxSnapshotRequestBytes + 1] = {};
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_REQUEST_SCAN_H_
