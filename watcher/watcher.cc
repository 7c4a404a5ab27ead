#include "watcher/watcher.h"

#include <errno.h>

#include <cstring>
#include <string_view>

#include "common/slice.h"
#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"

namespace caldex {

Watcher::Watcher(const WatchOptions& options, const char* caldex_path)
    : options_(options), caldex_(caldex_path) {}

void SayAsWatcher(std::string_view text) {
  WriteLine(2, kWatcherProgram, text);
}

bool Watcher::SetUpRuns(char** environment) {
  LineBuilder error;
  if (!drop_files_.Open(&error)) {
    SayAsWatcher(error.view());
    return false;
  }
  if (!environment_.Build(environment)) SayAsWatcher(kTooManyVariables);
  LineBuilder confinement;
  confinement_.Prepare(options_, caldex_, drop_files_.directory(), &confinement);
  if (!confinement.view().empty()) SayAsWatcher(confinement.view());
  return true;
}

int Watcher::Run() {
  if (!SetUp()) return 1;
  count_ = options_.directory_count;
  for (size_t i = 0; i < count_; ++i) {
    WatchedDirectory& dir = directories_[i];
    dir.name = options_.directories[i];
    dir.index = i;
    dir.prefix.AddPrintable(dir.name);
    WatchDirectory(&dir, EventsOf());
  }
  last_retry_ = Now();
  int exit_code = 0;
  for (;;) {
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

bool Watcher::StartRun(const PendingRun& request) {
  WatchedDirectory& dir = directories_[request.directory];
  request_ = request;
  list_before_ = TakeListFileState(false);
  LineBuilder line;
  line.Add(kRunningCaldex).AddPrintable(request.argument);
  // caldex --dos-directory D:\DIR ARGUMENT: the run is the DOS side's, in
  // the node's own DOS directory.
  const char* arguments[8] = {"--dos-directory", request.dos_directory, request.argument, nullptr};
  if (request.kind == RequestKind::kSnapshot) {
    const char* drop_file = drop_files_.Write(request);
    if (drop_file == nullptr) {
      line.Clear();
      line.AddPrintable(request.request_name)
          .Add(kCannotWriteDrop)
          .Add(strerror(errno))
          .Add(kNotRun);
      SayAbout(dir, line.view());
      memory_.Remember(request.identity);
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
    line.Add(kRunningFor)
        .AddPrintable(request.request_name)
        .Add(kRunningCallOf)
        .Add(request.logoff_time)
        .Add(kRunningIn)
        .AddPrintable(request.dos_directory);
  }
  SayAbout(dir, line.view());
  ChildProcess child;
  ChildOutput output;
  ChildConfinement confinement;
  const bool started = confinement_.Build(ConfinedProgram::kRun, &confinement) &&
                       StartCaldex(caldex_, arguments, environment_.ForRun(request.config),
                                   confinement, &child, &output);
  const int start_error = errno;
  ReleaseRuleset(confinement);
  errno = start_error;
  if (!started) {
    line.Clear();
    line.Add(kCannotStart).AddPrintable(caldex_).Add(kLineSeparator).Add(strerror(errno));
    SayAbout(dir, line.view());
    if (request.kind == RequestKind::kSnapshot) drop_files_.Remove();
    // Remembered where it is now: a restart of the watcher, or a new
    // request written over it, runs it.
    memory_.Remember(request.identity);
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

void Watcher::StartNextRun() {
  for (size_t step = 0; step < count_ && !run_.active(); ++step) {
    const size_t index = (next_scan_ + step) % count_;
    WatchedDirectory& dir = directories_[index];
    if (!dir.needs_scan || !dir.is_open()) continue;
    while (scanner_.NextRequest(index, &dir, &memory_, &found_)) {
      if (StartRun(found_)) {
        // Looked through again after the run: more requests may be waiting.
        next_scan_ = (index + 1) % count_;
        return;
      }
    }
    dir.needs_scan = false;
  }
}

void Watcher::FinishRun(const ChildEnd& end) {
  WatchedDirectory& dir = directories_[request_.directory];
  const ListFileState after = TakeListFileState(true);
  LineBuilder line;
  report_.Compose(end, list_before_, after, &line);
  SayAbout(dir, line.view());
  if (request_.kind == RequestKind::kSnapshot) drop_files_.Remove();
  if (dir.is_open()) {
    scanner_.FinishRequest(request_, &dir, &memory_);
    dir.needs_scan = true;
  }
  if (request_.kind == RequestKind::kSnapshot) {
    // Output beyond what was kept ends in a cut line, which is left out.
    std::string_view output(run_output_, run_.captured());
    if (run_.capture_overflowed()) output = Slice(output, 0, output.rfind('\n') + 1);
    WriteSnapshotReply(dir, request_, output);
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
    SayAbout(dir, kThenNoNodeDir);
  }
  SayAbout(dir, kThenRunning);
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
#ifdef _WIN32
    line.Add(kThenNoCommandShell).Add(strerror(errno));
#else
    line.Add(kThenNoShell).Add(strerror(errno));
#endif
    SayAbout(dir, line.view());
    return;
  }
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

void Watcher::FinishThen(const ChildEnd& end) {
  LineBuilder line;
  if (end.exit_status > 0) {
    line.Add(kThenFailed).AddNumber(end.exit_status);
  } else if (end.exit_status < 0 && !end.timed_out) {
    line.Add(kThenSignal).AddNumber(end.signal);
  }
  if (!line.view().empty()) SayAbout(directories_[then_.directory()], line.view());
}

void Watcher::RetryMissingDirectories() {
  const timespec now = Now();
  if (MillisecondsBetween(last_retry_, now) < kMissingDirectoryRetryMs) return;
  last_retry_ = now;
  for (size_t i = 0; i < count_; ++i) {
    if (!directories_[i].is_watched()) WatchDirectory(&directories_[i], EventsOf());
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

bool Watcher::AnyDirectoryMissing() const {
  for (size_t i = 0; i < count_; ++i) {
    if (!directories_[i].is_watched()) return true;
  }
  return false;
}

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
  return static_cast<int>(timeout);
}

}  // namespace caldex
