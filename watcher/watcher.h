// caldex-watch's watching: the host side of the bridge between a board that
// runs in a DOS emulator (or on a DOS machine sharing its drive) and caldex
// on the host.
//
// Each watched directory is a node's door directory (watched_directory.h),
// served only while this watcher holds its lock (node_claim.h): one that
// another watcher serves is said once and left alone, and a watcher left
// with no directory ends with exit code 2. At start, and whenever the wait
// (host_events.h) says a request's name there changed, the directory is
// looked through for requests (request_scan.h), so that a request left
// while the watcher was down is run too. Runs are one at a time, each
// supervised until it ends (supervised_child.h), and each ends with one
// journal line that says what came of it (run_report.h), which is also the
// last line of the reply to CALDEX.COM. A call that failed for now stays
// claimed and is tried again after a delay that doubles from 2 seconds up
// to kLongestRetrySeconds; the node's later calls wait behind it. A directory that disappears is
// said and watched again once it is back (looked for every second); changes the system lost make
// the directories be looked through again. SIGTERM and SIGINT end the watcher after the current
// run, with exit code 0.
//
// With --then, a run that changed the list is followed by the command,
// through /bin/sh -c, with CALDEX_NODE_DIR set to the node's host directory
// (to keep a web page of the list current, say). Its output lines go to
// standard error like a run's ("<directory>: then: ..."), a failure is said,
// and it is supervised like a run, so that it never holds up the next run
// for more than its timeout.
#ifndef CALDEX_WATCHER_WATCHER_H_
#define CALDEX_WATCHER_WATCHER_H_

#include <time.h>

#include <cstddef>
#include <string_view>

#include "watcher/caldex_run.h"
#include "watcher/host_events.h"
#include "watcher/node_claim.h"
#include "watcher/request_memory.h"
#include "watcher/request_scan.h"
#include "watcher/run_confinement.h"
#include "watcher/run_report.h"
#include "watcher/snapshot_request.h"
#include "watcher/snapshot_run.h"
#include "watcher/supervised_child.h"
#include "watcher/watch_options.h"
#include "watcher/watched_directory.h"

namespace caldex {

// A missing directory is looked for this often.
constexpr int kMissingDirectoryRetryMs = 1000;
// A call that failed for now is tried again after 2, 4, 8 ... seconds, at
// most this many apart.
constexpr long kFirstRetrySeconds = 2;
constexpr long kLongestRetrySeconds = 180;
// A request still being written is read again this often, besides when
// the system says it was closed (a share's writes may not be seen).
constexpr int kIncompleteRetryMs = 500;

// Writes "caldex-watch: <text>" to the journal, for what concerns no one
// directory.
void SayAsWatcher(std::string_view text);

class Watcher {
 public:
  // `environment`: the watcher's own, which the runs' is made of.
  Watcher(const WatchOptions& options, const char* caldex_path, char** environment);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Watches until SIGTERM or SIGINT (on Windows Ctrl+C, Ctrl+Break or the
  // console's close); returns the exit code (0 then, 1 when the watching
  // could not be set up).
  int Run();

 private:
  // Setting up the wait and the runs; false once it has said why it
  // cannot watch.
  bool SetUp();
  // One wait, and what it reported handled; false once it has said why it
  // cannot wait.
  bool WaitAndHandleEvents();
  void HandleEvent(const HostEvent& event);
  // The drop files' directory and the environment of the runs.
  bool SetUpRuns(char** environment);
  void EndWatching();
  void StartNextRun();
  bool StartRun(const PendingRun& request);
  void FinishRun(const ChildEnd& end);
  // Watches directory `index` and takes its lock; false when another
  // watcher serves it.
  void Watch(size_t index);
  // A call that failed for now: said, and tried again after a delay.
  void QueueAgain(const PendingRun& request, std::string_view why, std::string_view output);
  // Writes the reply: the run's screen lines, then the outcome line.
  void Reply(const PendingRun& request, std::string_view output, std::string_view outcome);
  void StartThen(size_t directory);
  void FinishThen(const ChildEnd& end);
  void Stop();
  void DirectoryGone(WatchedDirectory* dir);
  void RetryMissingDirectories();
  void RetryIncompleteRequests();
  bool AnyIncompleteRequest() const;
  bool AnyDirectoryMissing() const;
  int PollTimeout() const;

  const WatchOptions& options_;
  const char* caldex_;
  char** process_environment_;
  RunEnvironment environment_;
  HookEnvironment then_environment_;
  WatchedDirectory directories_[kMaxWatchedDirectories];
  // Each directory's lock and the call of it that waits to be tried again.
  struct NodeQueue {
    NodeLock lock;
    bool served_elsewhere = false;
    bool waiting = false;
    timespec retry_at = {};
    int tries = 0;  // of the call that failed for now
  };
  NodeQueue nodes_[kMaxWatchedDirectories];
  size_t count_ = 0;
  size_t next_scan_ = 0;  // round robin, so that one busy node cannot starve another
  HostEvents events_;
  bool stopping_ = false;
  timespec last_retry_ = {};
  timespec last_incomplete_retry_ = {};
  RequestMemory memory_;
  RequestScanner scanner_;
  PendingRun found_;    // the one a look through a directory found
  PendingRun request_;  // the one whose run goes on
  ListFileState list_before_;
  RunReport report_;
  DropFiles drop_files_;
  RunConfinement confinement_;
  // The run's console output, for the reply to CALDEX.COM.
  char run_output_[kMaxSnapshotReplyBytes] = {};
  char reply_text_[kMaxSnapshotReplyBytes] = {};
  SupervisedChild run_;
  // The --then command after a run that changed the list. The next run
  // waits for it, at most its timeout.
  SupervisedChild then_;
  LineBuilder then_prefix_;
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCHER_H_
