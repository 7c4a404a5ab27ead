// One process group that the watcher started for a node, a caldex run or
// the --then command, from its start to its end: what it writes becomes
// journal lines (line_relay.h), it is killed with its whole group once it
// runs past its deadline, and when its leader ends, whatever it left
// running ends with it, so that nothing it started holds up the next one.
// Runs and the command are supervised alike, by this one class.
#ifndef CALDEX_WATCHER_SUPERVISED_CHILD_H_
#define CALDEX_WATCHER_SUPERVISED_CHILD_H_

#include <time.h>

#include <cstddef>
#include <string_view>

#include "watcher/caldex_run.h"
#include "watcher/line_relay.h"

namespace caldex {

class HostEvents;

// How a supervised child ended.
struct ChildEnd {
  int exit_status = -1;    // the exit code, or -1 when a signal ended it
  int signal = 0;          // the signal that ended it, if one did
  bool timed_out = false;  // killed for taking longer than its timeout
};

struct ChildStart {
  size_t directory = 0;   // the node it is for
  ChildProcess child;     // on Linux the leader of its session and process group
  ChildOutput output;     // the read end of the pipe on its output
  std::string_view what;  // "caldex", "the --then command"
  int timeout_seconds = 0;
  std::string_view journal_prefix;  // the node's, for the watcher's own lines
  std::string_view relay_prefix;    // in front of the child's own lines
  LineObserver* observer = nullptr;
  // When given, the child's output is kept here too, as it came, up to
  // `capture_capacity` bytes (a reply to CALDEX.COM is made of it).
  char* capture = nullptr;
  size_t capture_capacity = 0;
};

class SupervisedChild {
 public:
  void Begin(const ChildStart& start);
  bool active() const { return active_; }
  size_t directory() const { return directory_; }
  // Has the wait (host_events.h) watch the child's output, and its end, as
  // child `slot`; before each wait.
  void WatchOutput(HostEvents* events, size_t slot);
  // Relays what came on its output (the wait's kChildOutput); at the pipe's
  // end, closes it.
  void ReadOutput();
  // Reaps the child when it has ended and kills it when it is late. True
  // once it has ended: then its last output is relayed, `end` says how it
  // ended, and it is no longer active.
  bool Check(ChildEnd* end);
  // Milliseconds until its deadline (0 when past), or -1 when it has none
  // pending.
  long MillisecondsLeft() const;
  // The bytes kept in ChildStart's capture, and whether more came than fit.
  size_t captured() const { return captured_; }
  bool capture_overflowed() const { return capture_overflowed_; }

 private:
  void Keep(const char* bytes, size_t length);
  // Says that the child ran past its timeout and was killed.
  void SayKilled() const;
  // True while the child has ended but its pipe has not: the watcher looks
  // again soon.
  bool AwaitingOutputEnd() const;
  // The system's part: whether the child has ended, and then how (in
  // `end_`); whether its output is over once it has; the next read of the
  // pipe (Windows); closing it; the child's handles released.
  bool Reap();
  bool OutputOver();
  void StartRead();
  void CloseOutput();
  void Release();

  bool active_ = false;
  size_t directory_ = 0;
  ChildProcess child_;
  SystemHandle output_ = kNoHandle;  // the pipe's reading end
  // On Windows: the wake of the wait at the process's end, the pending
  // overlapped read (an OVERLAPPED) and those cancelled before their packet
  // came, and when the process ended.
  SystemHandle end_wake_ = kNoHandle;
  alignas(8) unsigned char overlapped_[32] = {};
  bool output_watched_ = false;
  bool read_pending_ = false;
  int stale_completions_ = 0;
  timespec ended_at_ = {};
  bool exited_ = false;
  bool killed_ = false;
  ChildEnd end_;  // how it ended, once it has
  int timeout_seconds_ = 0;
  timespec deadline_ = {};
  std::string_view what_;
  char* capture_ = nullptr;
  size_t capture_capacity_ = 0;
  size_t captured_ = 0;
  bool capture_overflowed_ = false;
  LineBuilder journal_prefix_;
  LineBuilder relay_prefix_;
  LineRelay relay_;
  char buffer_[4096] = {};
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_SUPERVISED_CHILD_H_
