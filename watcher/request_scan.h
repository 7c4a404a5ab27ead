// Finding the next request in a node's directory, checked and ready to run.
//
// One kind of request asks for a run today: CALDEX.RUN (request_file.h),
// whose run gets its first line as the one argument. A second kind plugs in
// here as another RequestKind, such as a queue of snapshot requests that a
// DOS program writes: its part of NextRequest looks through the queue's
// names oldest first, its PendingRun carries what that run needs besides
// the argument (the drop file's snapshot, the logoff time), and its part of
// FinishRequest removes the request that ran. The watcher starts every
// PendingRun alike, and the configuration rule (config_check.h) holds for
// every kind.
#ifndef CALDEX_WATCHER_REQUEST_SCAN_H_
#define CALDEX_WATCHER_REQUEST_SCAN_H_

#include <cstddef>

#include "common/checked_config.h"
#include "watcher/config_check.h"
#include "watcher/request_file.h"
#include "watcher/request_memory.h"
#include "watcher/watched_directory.h"

namespace caldex {

enum class RequestKind { kRunFile };

struct PendingRun {
  RequestKind kind = RequestKind::kRunFile;
  size_t directory = 0;
  char request_name[16] = {};  // the name the request has now
  FileIdentity identity;
  char argument[kMaxRequestBytes + 1] = {};
  CheckedConfig config;  // the configuration file the argument names, as checked
};

class RequestScanner {
 public:
  // Looks through the directory for a request to run: true with `run`
  // filled in, the request moved aside where it can be. Requests refused
  // on the way are said once and remembered, and so not looked at again
  // until they change.
  bool NextRequest(size_t index, WatchedDirectory* dir, RequestMemory* memory, PendingRun* run);
  // After the run: removes the request, unless it was written again
  // meanwhile, which makes the directory be looked through again.
  void FinishRequest(const PendingRun& run, WatchedDirectory* dir, RequestMemory* memory);

 private:
  bool TryRunFile(size_t index, WatchedDirectory* dir, const char* name, RequestMemory* memory,
                  PendingRun* run);

  Request request_;
  ConfigCheck config_;
  alignas(8) char entries_[16384] = {};
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_REQUEST_SCAN_H_
