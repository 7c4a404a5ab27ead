/*
 * Drives everything from one loop: wait for host events, mark directories to be looked through,
 * check the two children, and start the next run when neither is active. A request goes from the
 * scanner to StartRun, and FinishRun either puts it back through QueueAgain or closes it and, if
 * the list changed, starts the --then command. request_, list_before_ and report_ carry a run from
 * start to end, so runs must not overlap. Directories and node queues share one index, the place
 * on the command line.
 */
#include "watcher/watcher.h"

#include <errno.h>

#include <cstring>
#include <string_view>

#include "common/decimal.h"
#include "common/slice.h"
#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"
#include "watcher/node_claim.h"

namespace caldex {
namespace {

// Line `number` (from 1) of a call's drop file, without its line end.
std::string_view DropLine(const PendingRun& run, int number) {
  // Drops one line per step: for number 2 of "A\r\nB\r\n" the first find gives 2, the rest is
  // "B\r\n", and the answer is "B". A number past the last line gives an empty view, which callers
  // must expect.
  std::string_view rest(run.drop, run.drop_length);
  for (int line = 1; line < number; ++line) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos) return {};
    rest = Slice(rest, end + 1);
  }
  rest = Slice(rest, 0, rest.find('\n'));
  if (!rest.empty() && rest.back() == '\r') rest = Slice(rest, 0, rest.size() - 1);
  return rest;
}

// A call claimed before this watcher's look that the list holds already:
// its newest entry is that caller (TRIBBS.SYS line 2, or the alias of line
// 19), on that node (line 11), at that call's logoff time.
bool ListHoldsCall(const PendingRun& run, CallerEntry* newest) {
  const ListFileState list = TakeListFileState(true);
  if (!list.newest_known || list.newest.logoff.view() != std::string_view(run.logoff_time)) {
    return false;
  }
  // Read as caldex reads it, which stores its low byte.
  const std::string_view node = DropLine(run, 11);
  if (node.empty() || (ParseInteger(node) & 0xFF) != list.newest.node) return false;
  EntryText name;
  EntryText alias;
  name.Assign(DropLine(run, 2));
  alias.Assign(DropLine(run, 19));
  if (!list.newest.name.SameText(name) && !list.newest.name.SameText(alias)) return false;
  *newest = list.newest;
  return true;
}

}  // namespace

Watcher::Watcher(const WatchOptions& options, const char* caldex_path, char** environment)
    : options_(options), caldex_(caldex_path), process_environment_(environment) {}

void SayAsWatcher(std::string_view text) {
  WriteLine(2, kWatcherProgram, text);
}

bool Watcher::SetUp() {
  if (!events_.SetUp()) {
    LineBuilder line;
    line.Format(kCannotSetUp, {strerror(errno)});
    SayAsWatcher(line.view());
    return false;
  }
  return SetUpRuns(process_environment_);
}

bool Watcher::WaitAndHandleEvents() {
  run_.WatchOutput(&events_, kRunChild);
  then_.WatchOutput(&events_, kThenChild);
  HostEventList happened;
  if (!events_.Wait(PollTimeout(), &happened)) {
    LineBuilder line;
    line.Format(events_.WaitFailure(), {strerror(errno)});
    SayAsWatcher(line.view());
    return false;
  }
  for (const HostEvent& event : happened) HandleEvent(event);
  return true;
}

void Watcher::HandleEvent(const HostEvent& event) {
  switch (event.kind) {
    case HostEventKind::kDirectoryChanged:
      directories_[event.index].needs_scan = true;
      return;
    case HostEventKind::kDirectoryRemoved:
      DirectoryGone(&directories_[event.index]);
      return;
    case HostEventKind::kEventsLost:
      if (event.index == kEveryDirectory) {
        SayAsWatcher(kMissedEvents.text);
        for (size_t i = 0; i < count_; ++i) directories_[i].needs_scan = true;
      } else {
        SayAbout(directories_[event.index], kMissedChanges.text);
        directories_[event.index].needs_scan = true;
      }
      return;
    case HostEventKind::kChildOutput:
      (event.index == kRunChild ? run_ : then_).ReadOutput();
      return;
    case HostEventKind::kChildEnded:
      return;  // the children are checked after each wait
    case HostEventKind::kStop:
      Stop();
      return;
  }
}

// Only notes the wish: Run leaves its loop once no child is active, so a run under way is still
// finished and settled. A second stop says nothing.
void Watcher::Stop() {
  if (!stopping_) {
    stopping_ = true;
    SayAsWatcher((run_.active() || then_.active() ? kStoppingAfterRun : kStopping).text);
  }
}

void Watcher::DirectoryGone(WatchedDirectory* dir) {
  UnwatchDirectory(dir, &events_);
  dir->needs_scan = false;
  // Keeps the ordinary failures of later retries quiet, and makes WatchDirectory's next success
  // read as a return.
  dir->said_missing = true;
  SayAbout(*dir, kDirectoryGone.text);
}

// A console close waits for the watching's end.
void Watcher::EndWatching() {
  events_.End();
}

// The drop files are opened first because the confinement is prepared with their directory; only
// their failure stops the watcher.
bool Watcher::SetUpRuns(char** environment) {
  LineBuilder error;
  if (!drop_files_.Open(&error)) {
    SayAsWatcher(error.view());
    return false;
  }
  if (!environment_.Build(environment)) SayAsWatcher(kTooManyVariables.text);
  LineBuilder confinement;
  confinement_.Prepare(options_, caldex_, drop_files_.directory(), &confinement);
  if (!confinement.view().empty()) SayAsWatcher(confinement.view());
  return true;
}

void Watcher::Watch(size_t index) {
  WatchedDirectory& dir = directories_[index];
  NodeQueue& node = nodes_[index];
  if (!WatchDirectory(&dir, &events_)) return;
  unsigned long other = 0;
  switch (node.lock.Take(dir, &other)) {
    case NodeLockResult::kHeld:
      return;
    case NodeLockResult::kHeldElsewhere: {
      // Its calls are the other watcher's: left alone from now on.
      UnwatchDirectory(&dir, &events_);
      dir.needs_scan = false;
      node.served_elsewhere = true;
      LineBuilder line;
      line.Format(kServedByAnother, {dir.prefix.view(), other});
      SayAsWatcher(line.view());
      return;
    }
    case NodeLockResult::kUnusable: {
      LineBuilder line;
      line.Format(kCannotLock, {kNodeLockName, strerror(errno)});
      SayAbout(dir, line.view());
      return;
    }
  }
}

// Returns 0 after a stop, 1 when setting up or a wait fails, and 2 when other watchers serve all
// the directories.
int Watcher::Run() {
  if (!SetUp()) return 1;
  count_ = options_.directory_count;
  for (size_t i = 0; i < count_; ++i) {
    WatchedDirectory& dir = directories_[i];
    dir.name = options_.directories[i];
    dir.index = i;
    dir.prefix.AddPrintable(dir.name);
    Watch(i);
  }
  size_t served_elsewhere = 0;
  for (size_t i = 0; i < count_; ++i) served_elsewhere += nodes_[i].served_elsewhere ? 1 : 0;
  // A directory that is merely missing is not counted: with one served elsewhere and one missing,
  // 1 is not 2, and the watcher stays for the missing one.
  if (served_elsewhere == count_) {
    // As a command line without a directory: a restart would change nothing.
    SayAsWatcher(kNothingLeft.text);
    drop_files_.Close();
    EndWatching();
    return 2;
  }
  last_retry_ = Now();
  int exit_code = 0;
  for (;;) {
    // Covers both children: no run starts beside a --then command, and a stop waits for whichever
    // is active, including a command that FinishRun starts after the stop.
    const bool busy = run_.active() || then_.active();
    if (!busy && !stopping_) StartNextRun();
    if (!busy && stopping_) break;
    if (!WaitAndHandleEvents()) {
      exit_code = 1;
      break;
    }
    ChildEnd end;
    if (run_.Check(&end)) FinishRun(end);
    if (then_.Check(&end)) FinishThen(end);
    if (AnyDirectoryMissing()) RetryMissingDirectories();
    if (AnyIncompleteRequest()) RetryIncompleteRequests();
  }
  drop_files_.Close();
  EndWatching();
  return exit_code;
}

// The caller makes sure that no run is active. False means that nothing was started and the
// request waits for another try.
bool Watcher::StartRun(const PendingRun& request) {
  WatchedDirectory& dir = directories_[request.directory];
  // FinishRun works from this copy, and compares the list with the state taken next, so that state
  // must be read before the child can write.
  request_ = request;
  list_before_ = TakeListFileState(false);
  LineBuilder line;
  line.Format(kRunningCaldex, {LinePart::Printable(request.argument)});
  // caldex --dos-directory D:\DIR ARGUMENT: the run is the DOS side's, in
  // the node's own DOS directory.
  const char* arguments[8] = {"--dos-directory", request.dos_directory, request.argument, nullptr};
  if (request.kind == RequestKind::kSnapshot) {
    const char* drop_file = drop_files_.Write(request);
    if (drop_file == nullptr) {
      line.Clear();
      line.Format(kDropFileNotWritten, {strerror(errno)});
      QueueAgain(request, line.view(), {});
      return false;
    }
    // caldex --logoff-time HH:MM --drop-file FILE --dos-directory D:\DIR ARGUMENT
    arguments[0] = "--logoff-time";
    arguments[1] = request.logoff_time;
    arguments[2] = "--drop-file";
    arguments[3] = drop_file;
    arguments[4] = "--dos-directory";
    arguments[5] = request.dos_directory;
    arguments[6] = request.argument;
    arguments[7] = nullptr;
    line.Clear();
    line.Format(kRunningCall,
                {LinePart::Printable(request.argument), LinePart::Printable(request.queued_name),
                 request.logoff_time, LinePart::Printable(request.dos_directory)});
  }
  SayAbout(dir, line.view());
  ChildProcess child;
  ChildOutput output;
  ChildConfinement confinement;
  // When the confinement cannot be built, && keeps the child from being started at all, and the
  // request is queued again.
  const bool started = confinement_.Build(ConfinedProgram::kRun, &confinement) &&
                       StartCaldex(caldex_, arguments, environment_.ForRun(request.config),
                                   confinement, &child, &output);
  const int start_error = errno;
  ReleaseRuleset(confinement);
  errno = start_error;
  if (!started) {
    line.Clear();
    line.Format(kCannotStart, {LinePart::Printable(caldex_), strerror(errno)});
    if (request.kind == RequestKind::kSnapshot) drop_files_.Remove();
    QueueAgain(request, line.view(), {});
    return false;
  }
  report_.Start();
  const bool snapshot = request.kind == RequestKind::kSnapshot;
  run_.Begin({.directory = request.directory,
              .child = child,
              .output = output,
              .what = "caldex",
              .timeout_seconds = options_.timeout_seconds,
              .journal_prefix = dir.prefix.view(),
              .relay_prefix = dir.prefix.view(),
              .observer = &report_,
              .capture = snapshot ? run_output_ : nullptr,
              .capture_capacity = snapshot ? sizeof(run_output_) : 0});
  return true;
}

// Looks through the nodes in turn, starting at next_scan_, until a run starts. With 3 directories
// and next_scan_ 2 the order is 2, 0, 1; a request found in 0 makes next_scan_ 1, so a busy node
// cannot keep the others waiting.
void Watcher::StartNextRun() {
  const timespec now = Now();
  for (size_t step = 0; step < count_ && !run_.active(); ++step) {
    const size_t index = (next_scan_ + step) % count_;
    WatchedDirectory& dir = directories_[index];
    NodeQueue& node = nodes_[index];
    if (node.waiting) {
      // The node's calls wait behind the one to be tried again.
      if (MillisecondsBetween(now, node.retry_at) > 0) continue;
      // No event announces a request that is to be tried again, so the look must be asked for
      // here.
      node.waiting = false;
      dir.needs_scan = true;
    }
    if (!dir.needs_scan || !dir.is_open()) continue;
    switch (scanner_.NextRequest(index, &dir, &memory_, &found_)) {
      case ScanResult::kFound: {
        // Looked through again after the run: more requests may be waiting.
        next_scan_ = (index + 1) % count_;
        CallerEntry newest;
        if (found_.kind == RequestKind::kSnapshot && found_.found_claimed &&
            ListHoldsCall(found_, &newest)) {
          // Cut off after its list was saved: done, not run a second time.
          LineBuilder line;
          line.Format(kListedBefore, {LinePart::Printable(found_.queued_name),
                                      LinePart::Printable(newest.name.view()), newest.node});
          SayAbout(dir, line.view());
          node.tries = 0;
          scanner_.FinishRequest(found_, &dir, &memory_);
          // Leaves the switch only: needs_scan stays set, so the node is looked through again for
          // its next request.
          break;
        }
        if (StartRun(found_)) return;
        break;
      }
      case ScanResult::kMore:
        // The other nodes first; this one is looked through again soon.
        next_scan_ = (index + 1) % count_;
        break;
      case ScanResult::kNothing:
        dir.needs_scan = false;
        break;
    }
  }
}

// Puts back a request whose try failed for now. node.waiting holds back all of the node's requests
// until retry_at, so later calls do not overtake this one.
void Watcher::QueueAgain(const PendingRun& request, std::string_view why, std::string_view output) {
  WatchedDirectory& dir = directories_[request.directory];
  NodeQueue& node = nodes_[request.directory];
  // Counted before the reply is decided, so the first try is 1 here but still 0 in FinishRun.
  ++node.tries;
  long delay = kFirstRetrySeconds;
  // Doubles once for each try after the first: the third gives four times kFirstRetrySeconds,
  // unless the longest delay is less. Stopping there also keeps a long row of failures from
  // overflowing the number.
  for (int i = 1; i < node.tries && delay < kLongestRetrySeconds; ++i) delay *= 2;
  if (delay > kLongestRetrySeconds) delay = kLongestRetrySeconds;
  node.waiting = true;
  node.retry_at = Now();
  node.retry_at.tv_sec += delay;
  LineBuilder line;
  line.Format(kQueued, {why, delay});
  // CALDEX.COM waits for the first try only.
  if (request.kind == RequestKind::kSnapshot && node.tries == 1) {
    Reply(request, output, line.view());
  }
  SayAbout(dir, line.view());
}

// Room for the outcome is set aside first, so long output can push out its own later lines but not
// the outcome.
void Watcher::Reply(const PendingRun& request, std::string_view output, std::string_view outcome) {
  // Whole lines of the run's output, as many as leave room for the outcome
  // line, each counted with the CR that the reply gives it.
  constexpr size_t kReplyHead = 64;
  const size_t outcome_cost = kWatcherProgram.size() + kLineSeparator.size() + outcome.size() + 2;
  size_t used = 0;
  size_t cost = 0;
  while (used < output.size()) {
    size_t end = output.find('\n', used);
    end = end == std::string_view::npos ? output.size() : end + 1;
    // "OK\n" is 3 bytes and costs 4 with its CR. The loop ends at the first line that does not
    // fit, so the reply holds the output's beginning without gaps.
    const size_t line_cost = end - used + 1;
    if (kReplyHead + cost + line_cost + outcome_cost > kMaxSnapshotReplyBytes) break;
    cost += line_cost;
    used = end;
  }
  size_t size = 0;
  const auto put = [this, &size](std::string_view text) {
    const size_t room = sizeof(reply_text_) - size;
    const size_t length = text.size() < room ? text.size() : room;
    memcpy(reply_text_ + size, text.data(), length);
    size += length;
  };
  put(Slice(output, 0, used));
  if (used > 0 && output[used - 1] != '\n') put("\n");
  put(kWatcherProgram);
  put(kLineSeparator);
  put(outcome);
  put("\n");
  WriteSnapshotReply(directories_[request.directory], request, std::string_view(reply_text_, size));
}

void Watcher::FinishRun(const ChildEnd& end) {
  WatchedDirectory& dir = directories_[request_.directory];
  NodeQueue& node = nodes_[request_.directory];
  const ListFileState after = TakeListFileState(true);
  LineBuilder line;
  const RunOutcome outcome = report_.Compose(end, list_before_, after, &line);
  if (request_.kind == RequestKind::kSnapshot) drop_files_.Remove();
  // Output beyond what was kept ends in a cut line, which is left out.
  std::string_view output;
  if (request_.kind == RequestKind::kSnapshot) {
    output = std::string_view(run_output_, run_.captured());
    // "AB\nCD" keeps "AB\n": rfind gives 2, and 3 bytes stay. With no line end at all, npos + 1
    // wraps to 0 and nothing is kept.
    if (run_.capture_overflowed()) output = Slice(output, 0, output.rfind('\n') + 1);
  }
  if (outcome == RunOutcome::kForNow) {
    // Stays claimed: the next look at the node, once the delay is over,
    // finds it first.
    QueueAgain(request_, line.view(), output);
    return;
  }
  // CALDEX.COM waited for the first try only; a later one may find the
  // reply file of the next call of the number.
  if (request_.kind == RequestKind::kSnapshot && node.tries == 0) {
    Reply(request_, output, line.view());
  }
  node.tries = 0;
  SayAbout(dir, line.view());
  // A directory that went during the run is closed, so the request's files cannot be reached
  // through it.
  if (dir.is_open()) {
    if (outcome == RunOutcome::kRefused) {
      scanner_.KeepRefused(request_, &dir, &memory_);
    } else {
      scanner_.FinishRequest(request_, &dir, &memory_);
    }
    dir.needs_scan = true;
  }
  if (ListFileChanged(list_before_, after)) StartThen(request_.directory);
}

// After a run that changed the list, starts the --then command, with the
// node's directory in CALDEX_NODE_DIR.
void Watcher::StartThen(size_t directory) {
  const char* command = options_.then_command;
  if (command == nullptr) return;
  WatchedDirectory& dir = directories_[directory];
  if (!then_environment_.Build(environment_, dir.host.view())) {
    SayAbout(dir, kThenNoNodeDir.text);
  }
  SayAbout(dir, kThenRunning.text);
  ChildProcess child;
  ChildOutput output;
  ChildConfinement confinement;
  const bool started = confinement_.Build(ConfinedProgram::kThen, &confinement) &&
                       StartHook(command, then_environment_, confinement, &child, &output);
  const int start_error = errno;
  ReleaseRuleset(confinement);
  errno = start_error;
  if (!started) {
    LineBuilder line;
    line.Format(HookShellFailure(), {strerror(errno)});
    SayAbout(dir, line.view());
    return;
  }
  // A member rather than a local, so that the view given to Begin stays valid while the command
  // runs.
  then_prefix_.Clear();
  then_prefix_.Add(dir.prefix.view()).Add(kThenPrefix);
  then_.Begin({.directory = directory,
               .child = child,
               .output = output,
               .what = kThenWhat,
               .timeout_seconds = options_.then_timeout_seconds,
               .journal_prefix = dir.prefix.view(),
               .relay_prefix = then_prefix_.view()});
}

// Silent on exit 0, and on a timeout that left a negative status. A positive status is reported as
// the command's failure, any other negative one as its end by a signal.
void Watcher::FinishThen(const ChildEnd& end) {
  LineBuilder line;
  if (end.exit_status > 0) {
    line.Format(kThenFailed, {end.exit_status});
  } else if (end.exit_status < 0 && !end.timed_out) {
    line.Format(kThenSignal, {end.signal});
  }
  if (!line.view().empty()) SayAbout(directories_[then_.directory()], line.view());
}

// Tries at most once per kMissingDirectoryRetryMs, however often the loop passes. A directory
// served elsewhere is unwatched too, but must be left to its other watcher.
void Watcher::RetryMissingDirectories() {
  const timespec now = Now();
  if (MillisecondsBetween(last_retry_, now) < kMissingDirectoryRetryMs) return;
  last_retry_ = now;
  for (size_t i = 0; i < count_; ++i) {
    if (!directories_[i].is_watched() && !nodes_[i].served_elsewhere) Watch(i);
  }
}

// Looks again at the directories that held a request still being written.
void Watcher::RetryIncompleteRequests() {
  const timespec now = Now();
  if (MillisecondsBetween(last_incomplete_retry_, now) < kIncompleteRetryMs) return;
  last_incomplete_retry_ = now;
  for (size_t i = 0; i < count_; ++i) {
    if (directories_[i].holds_incomplete) directories_[i].needs_scan = true;
  }
}

bool Watcher::AnyIncompleteRequest() const {
  for (size_t i = 0; i < count_; ++i) {
    if (directories_[i].holds_incomplete) return true;
  }
  return false;
}

// Must pick the same directories as RetryMissingDirectories: one counted here but not retried
// would wake the wait again and again for nothing.
bool Watcher::AnyDirectoryMissing() const {
  for (size_t i = 0; i < count_; ++i) {
    if (!directories_[i].is_watched() && !nodes_[i].served_elsewhere) return true;
  }
  return false;
}

// Gives the milliseconds until the soonest thing is due, negative for no limit. With 9000 left to
// a run and -1 for the command, it is 9000 unless a retry interval that applies is shorter.
int Watcher::PollTimeout() const {
  long timeout = run_.MillisecondsLeft();
  const long until_then = then_.MillisecondsLeft();
  if (until_then >= 0 && (timeout < 0 || until_then < timeout)) timeout = until_then;
  if (AnyDirectoryMissing() && (timeout < 0 || timeout > kMissingDirectoryRetryMs)) {
    timeout = kMissingDirectoryRetryMs;
  }
  if (AnyIncompleteRequest() && (timeout < 0 || timeout > kIncompleteRetryMs)) {
    timeout = kIncompleteRetryMs;
  }
  // Nothing can start while a child is active, so queued nodes are not counted. A directory due
  // for a look would give 0 and keep the loop spinning.
  if (run_.active() || then_.active()) return static_cast<int>(timeout);
  const timespec now = Now();
  for (size_t i = 0; i < count_; ++i) {
    const WatchedDirectory& dir = directories_[i];
    long until = -1;
    // A waiting node counts by its retry time alone, even with needs_scan set, because
    // StartNextRun passes it by until then.
    if (nodes_[i].waiting) {
      until = MillisecondsBetween(now, nodes_[i].retry_at);
      // An overdue retry would be negative and read as no limit, so the wait could sleep past it.
      if (until < 0) until = 0;
    } else if (dir.needs_scan && dir.is_open()) {
      until = 0;  // looked through again at once (a burst of refused requests)
    }
    if (until >= 0 && (timeout < 0 || until < timeout)) timeout = until;
  }
  return static_cast<int>(timeout);
}

}  // namespace caldex
