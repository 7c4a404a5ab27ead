#include "watcher/watcher.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "common/slice.h"
#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"

extern char** environ;

namespace caldex {
namespace {

constexpr int kMissingDirectoryRetryMs = 1000;
// A request still being written is read again this often, besides when
// inotify says it was closed (a share's writes may not be seen).
constexpr int kIncompleteRetryMs = 500;

void Say(std::string_view text) {
  WriteLine(2, kWatcherProgram, text);
}

}  // namespace

Watcher::Watcher(const WatchOptions& options, const char* caldex_path)
    : options_(options), caldex_(caldex_path) {}

bool Watcher::StartRun(const PendingRun& request) {
  WatchedDirectory& dir = directories_[request.directory];
  request_ = request;
  list_before_ = TakeListFileState(false);
  LineBuilder line;
  line.Add(kRunningCaldex).AddPrintable(request.argument);
  const char* arguments[8] = {request.argument, nullptr};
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
  int output_fd = -1;
  const pid_t pid =
      StartCaldex(caldex_, arguments, environment_.ForRun(request.config), &output_fd);
  if (pid < 0) {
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
              .pid = pid,
              .output_fd = output_fd,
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
    if (!dir.needs_scan || dir.fd < 0) continue;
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
  if (dir.fd >= 0) {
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
  int output_fd = -1;
  const pid_t pid = StartHook(command, then_environment_, &output_fd);
  if (pid < 0) {
    LineBuilder line;
    line.Add(kThenNoShell).Add(strerror(errno));
    SayAbout(dir, line.view());
    return;
  }
  then_prefix_.Clear();
  then_prefix_.Add(dir.prefix.view()).Add(kThenPrefix);
  then_.Begin({.directory = directory,
               .pid = pid,
               .output_fd = output_fd,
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

void Watcher::DirectoryGone(WatchedDirectory* dir) {
  UnwatchDirectory(dir, inotify_fd_);
  dir->needs_scan = false;
  dir->said_missing = true;
  SayAbout(*dir, kDirectoryGone);
}

void Watcher::HandleSignals() {
  signalfd_siginfo info;
  while (read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
    if (info.ssi_signo == SIGCHLD) continue;
    if (!stopping_) {
      stopping_ = true;
      Say(run_.active() || then_.active() ? kStoppingAfterRun : kStopping);
    }
  }
}

void Watcher::HandleEvents() {
  for (;;) {
    const ssize_t got = read(inotify_fd_, events_, sizeof(events_));
    if (got <= 0) return;
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<size_t>(got)) {
      inotify_event event;
      memcpy(&event, events_ + offset, sizeof(event));
      const char* name = events_ + offset + sizeof(inotify_event);
      offset += sizeof(inotify_event) + event.len;
      if (event.mask & IN_Q_OVERFLOW) {
        Say(kMissedEvents);
        for (size_t i = 0; i < count_; ++i) {
          WatchedDirectory& dir = directories_[i];
          struct stat info;
          if (dir.fd >= 0 && fstat(dir.fd, &info) == 0 && info.st_nlink == 0) {
            DirectoryGone(&dir);
          } else {
            dir.needs_scan = true;
          }
        }
        continue;
      }
      for (size_t i = 0; i < count_; ++i) {
        WatchedDirectory& dir = directories_[i];
        if (dir.watch < 0 || dir.watch != event.wd) continue;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          DirectoryGone(&dir);
        } else if (event.len > 0) {
          const std::string_view entry(name, strnlen(name, event.len));
          if (!IsRequestName(entry) && !IsSnapshotRequestName(entry) &&
              entry != kTakenRequestName) {
            continue;
          }
          // A regular file just made is looked at once it is written and
          // closed; a directory, FIFO or link made under the name never is.
          struct stat info;
          if ((event.mask & IN_CREATE) && fstatat(dir.fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(info.st_mode)) {
            continue;
          }
          dir.needs_scan = true;
        }
      }
    }
  }
}

void Watcher::RetryMissingDirectories() {
  const timespec now = Now();
  if (MillisecondsBetween(last_retry_, now) < kMissingDirectoryRetryMs) return;
  last_retry_ = now;
  for (size_t i = 0; i < count_; ++i) {
    if (directories_[i].watch < 0) WatchDirectory(&directories_[i], inotify_fd_);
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
    if (directories_[i].watch < 0) return true;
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

bool Watcher::SetUp() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal_fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (signal_fd_ < 0 || inotify_fd_ < 0) {
    LineBuilder line;
    line.Add(kCannotSetUp).Add(strerror(errno));
    Say(line.view());
    return false;
  }
  LineBuilder error;
  if (!drop_files_.Open(&error)) {
    Say(error.view());
    return false;
  }
  if (!environment_.Build(environ)) {
    Say(kTooManyVariables);
  }
  return true;
}

int Watcher::Run() {
  if (!SetUp()) return 1;
  count_ = options_.directory_count;
  for (size_t i = 0; i < count_; ++i) {
    WatchedDirectory& dir = directories_[i];
    dir.name = options_.directories[i];
    dir.prefix.AddPrintable(dir.name);
    WatchDirectory(&dir, inotify_fd_);
  }
  last_retry_ = Now();
  for (;;) {
    const bool busy = run_.active() || then_.active();
    if (!busy && !stopping_) StartNextRun();
    if (!busy && stopping_) {
      drop_files_.Close();
      return 0;
    }
    pollfd fds[4] = {{signal_fd_, POLLIN, 0},
                     {inotify_fd_, POLLIN, 0},
                     {run_.output_fd(), POLLIN, 0},
                     {then_.output_fd(), POLLIN, 0}};
    const int ready = poll(fds, 4, PollTimeout());
    if (ready < 0 && errno != EINTR) {
      LineBuilder line;
      line.Add(kPollFailed).Add(strerror(errno));
      Say(line.view());
      drop_files_.Close();
      return 1;
    }
    if (ready > 0 && fds[0].revents != 0) HandleSignals();
    if (ready > 0 && fds[1].revents != 0) HandleEvents();
    if (ready > 0 && fds[2].revents != 0) run_.Drain();
    if (ready > 0 && fds[3].revents != 0) then_.Drain();
    ChildEnd end;
    if (run_.Check(&end)) FinishRun(end);
    if (then_.Check(&end)) FinishThen(end);
    if (AnyDirectoryMissing()) RetryMissingDirectories();
    if (AnyIncompleteRequest()) RetryIncompleteRequests();
  }
}

}  // namespace caldex
