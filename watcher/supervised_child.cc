#include "watcher/supervised_child.h"

#include <cstring>

#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"

namespace caldex {
namespace {

// While a child has ended but its pipe has not, the watcher looks again
// this often.
constexpr long kOutputEndPollMs = 50;

}  // namespace

void SupervisedChild::Begin(const ChildStart& start) {
  active_ = true;
  directory_ = start.directory;
  child_ = start.child;
  output_ = start.output;
  end_wake_ = kNoHandle;
  output_watched_ = false;
  read_pending_ = false;
  exited_ = false;
  killed_ = false;
  end_ = ChildEnd();
  what_ = start.what;
  capture_ = start.capture;
  capture_capacity_ = start.capture_capacity;
  captured_ = 0;
  capture_overflowed_ = false;
  timeout_seconds_ = start.timeout_seconds;
  deadline_ = Now();
  deadline_.tv_sec += start.timeout_seconds;
  journal_prefix_.Clear();
  journal_prefix_.Add(start.journal_prefix);
  relay_prefix_.Clear();
  relay_prefix_.Add(start.relay_prefix);
  relay_.Start(relay_prefix_.view(), 2, start.observer);
}

void SupervisedChild::Keep(const char* bytes, size_t length) {
  if (capture_ == nullptr) return;
  const size_t room = capture_capacity_ - captured_;
  const size_t kept = length < room ? length : room;
  memcpy(capture_ + captured_, bytes, kept);
  captured_ += kept;
  if (kept < length) capture_overflowed_ = true;
}

void SupervisedChild::SayKilled() const {
  LineBuilder line;
  line.Format(kTookLonger, {what_, timeout_seconds_});
  WriteLine(2, journal_prefix_.view(), line.view());
}

bool SupervisedChild::Check(ChildEnd* end) {
  if (!active_) return false;
  if (!exited_) exited_ = Reap();
  if (!exited_) {
    if (!killed_ && MillisecondsBetween(Now(), deadline_) <= 0) {
      KillChildGroup(child_);
      killed_ = true;
      SayKilled();
    }
    return false;
  }
  if (!OutputOver()) return false;
  // A process the child left behind may hold the pipe open; what it
  // writes later is not the child's.
  CloseOutput();
  relay_.Finish();
  Release();
  *end = end_;
  end->timed_out = killed_;
  active_ = false;
  return true;
}

bool SupervisedChild::AwaitingOutputEnd() const {
  return active_ && exited_ && output_ != kNoHandle;
}

long SupervisedChild::MillisecondsLeft() const {
  if (AwaitingOutputEnd()) return kOutputEndPollMs;
  if (!active_ || exited_ || killed_) return -1;
  const long left = MillisecondsBetween(Now(), deadline_) + 1;
  return left < 0 ? 0 : left;
}

}  // namespace caldex
