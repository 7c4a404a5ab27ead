#include "watcher/watcher.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "common/dos_path.h"
#include "common/file_ops.h"
#include "watcher/caldex_run.h"
#include "watcher/config_check.h"
#include "watcher/line_relay.h"
#include "watcher/request_file.h"

extern char** environ;

namespace caldex {
namespace {

constexpr std::string_view kOwnPrefix = "caldex-watch";
constexpr int kMissingDirectoryRetryMs = 1000;
constexpr uint32_t kDirectoryEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;
constexpr size_t kRememberedRequests = 256;

struct WatchedDirectory {
  const char* name = nullptr;  // as on the command line
  LineBuilder prefix;          // its printable form, in front of every line about it
  HostPath host;
  int fd = -1;
  int watch = -1;
  bool needs_scan = false;
  bool said_missing = false;
  bool said_link = false;  // a refused link in its place, said once until it is watched
};

// Requests already said or run that must not be again until they change.
class RequestMemory {
 public:
  bool Knows(const FileIdentity& identity) const {
    for (size_t i = 0; i < count_; ++i) {
      if (entries_[i].SameAs(identity)) return true;
    }
    return false;
  }
  void Remember(const FileIdentity& identity) {
    if (Knows(identity)) return;
    entries_[next_] = identity;
    next_ = (next_ + 1) % kRememberedRequests;
    if (count_ < kRememberedRequests) ++count_;
  }

 private:
  FileIdentity entries_[kRememberedRequests];
  size_t count_ = 0;
  size_t next_ = 0;
};

// A process group the watcher started for a node (a run or the --then
// command), whose standard error it reads until the group has ended or run
// out of time.
struct ChildGroup {
  bool active = false;
  size_t directory = 0;
  pid_t pid = -1;
  int output_fd = -1;
  bool exited = false;
  int status = 0;
  bool killed = false;
  timespec deadline = {};
};

struct ActiveRun : ChildGroup {
  char request_name[16] = {};  // the name the request has now
  FileIdentity identity;
  ListFileState list_before;
  LineRelay relay;
};

// The --then command after a run that changed the list. The next run waits
// for it, at most its timeout.
struct ActiveHook : ChildGroup {
  LineBuilder prefix;  // "<directory>: then", in front of the command's lines
  LineRelay relay;
};

struct WatcherState {
  const WatchOptions* options = nullptr;
  const char* caldex = nullptr;
  RunEnvironment environment;
  WatchedDirectory directories[kMaxWatchedDirectories];
  size_t count = 0;
  size_t next_scan = 0;  // round robin, so that one busy node cannot starve another
  int inotify_fd = -1;
  int signal_fd = -1;
  bool stopping = false;
  timespec last_retry = {};
  RequestMemory memory;
  ActiveRun run;
  HookEnvironment hook_environment;
  ActiveHook hook;
};

// Built in zeroed storage when the watching starts: as a plain static, its
// few non-zero members would put the whole state, hundreds of kilobytes,
// into the program file.
alignas(WatcherState) unsigned char state_storage[sizeof(WatcherState)];
WatcherState* state_pointer = nullptr;

WatcherState& State() {
  return *state_pointer;
}

void Say(std::string_view prefix, std::string_view text) {
  WriteLine(2, prefix, text);
}

void SayAbout(const WatchedDirectory& dir, std::string_view text) {
  Say(dir.prefix.view(), text);
}

timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

long MillisecondsBetween(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000L + (to.tv_nsec - from.tv_nsec) / 1000000L;
}

void CloseDirectory(WatchedDirectory* dir) {
  WatcherState& state = State();
  if (dir->watch >= 0) inotify_rm_watch(state.inotify_fd, dir->watch);
  if (dir->fd >= 0) close(dir->fd);
  dir->watch = -1;
  dir->fd = -1;
}

// Watches the directory through a descriptor of it, opened once under the
// link rule of every board file, so that a directory swapped for another
// user's link is never looked into, and every later look, rename and
// removal acts on the directory that was opened, whatever its name leads to
// by then. inotify watches the opened directory through /proc/self/fd;
// without /proc, it watches the name, and the watch is kept only when it is
// the opened directory. True when it is watched now. The first failure is
// said; the next ones are not, until it has been watched again.
bool TryWatch(WatchedDirectory* dir) {
  WatcherState& state = State();
  LineBuilder line;
  ResolvedPath resolved;
  // Without O_DIRECTORY, which would fail on a link before the link is
  // looked at; a name that is no directory is refused after the open.
  dir->fd = OpenBoardFile(dir->name, O_RDONLY | kOpenFlags, 0, &resolved);
  int error = errno;
  dir->host = resolved.host;
  struct stat kind;
  if (dir->fd >= 0 && (fstat(dir->fd, &kind) != 0 || !S_ISDIR(kind.st_mode))) {
    close(dir->fd);
    dir->fd = -1;
    error = ENOTDIR;
  }
  if (dir->fd >= 0) {
    char by_descriptor[32];
    snprintf(by_descriptor, sizeof(by_descriptor), "/proc/self/fd/%d", dir->fd);
    dir->watch = inotify_add_watch(state.inotify_fd, by_descriptor, kDirectoryEvents);
    if (dir->watch < 0 && errno == ENOENT) {
      dir->watch =
          inotify_add_watch(state.inotify_fd, dir->host.c_str(), kDirectoryEvents | IN_DONT_FOLLOW);
      struct stat opened;
      struct stat named;
      if (dir->watch >= 0 &&
          (fstat(dir->fd, &opened) != 0 ||
           fstatat(AT_FDCWD, dir->host.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
           opened.st_dev != named.st_dev || opened.st_ino != named.st_ino)) {
        inotify_rm_watch(state.inotify_fd, dir->watch);
        dir->watch = -1;
        errno = ENOENT;
      }
    }
    error = errno;
    if (dir->watch >= 0) {
      line.Add(dir->said_missing ? "directory is back, watching " : "watching ")
          .AddPrintable(dir->host.view());
      SayAbout(*dir, line.view());
      dir->said_missing = false;
      dir->said_link = false;
      dir->needs_scan = true;
      return true;
    }
    CloseDirectory(dir);
  }
  const CountedString<160> why = OpenFailureLine(dir->name, resolved);
  if (!why.empty()) {
    std::string_view said = why.view();
    if (said.back() == '.') said.remove_suffix(1);
    line.AddPrintable(said);
  } else if (error == ENAMETOOLONG) {
    line.Add("the directory's name is too long");
  } else {
    line.Add("cannot watch ").AddPrintable(dir->host.view()).Add(": ").Add(strerror(error));
  }
  // A directory that went is said by DirectoryGone; a link found in its
  // place is said too, once.
  if (!dir->said_missing || (resolved.refused_link && !dir->said_link)) {
    line.Add("; looking for it every second");
    SayAbout(*dir, line.view());
    dir->said_missing = true;
    dir->said_link = resolved.refused_link;
  }
  return false;
}

void DirectoryGone(WatchedDirectory* dir) {
  CloseDirectory(dir);
  dir->needs_scan = false;
  dir->said_missing = true;
  SayAbout(*dir, "directory is gone; watching it again once it is back");
}

// "<name> <text> (<error>)<consequence>"
void SayRequest(const WatchedDirectory& dir, std::string_view name, std::string_view text,
                int error, std::string_view consequence) {
  LineBuilder line;
  line.AddPrintable(name).Add(" ").Add(text);
  if (error != 0) line.Add(" (").Add(strerror(error)).Add(")");
  line.Add(consequence);
  SayAbout(dir, line.view());
}

bool StartRun(size_t index, const char* name, const Request& request, const CheckedConfig& config) {
  WatcherState& state = State();
  WatchedDirectory& dir = state.directories[index];
  ActiveRun& run = state.run;
  run = ActiveRun();
  run.directory = index;
  run.identity = request.identity;
  strncpy(run.request_name, name, sizeof(run.request_name) - 1);
  run.list_before = TakeListFileState();
  LineBuilder line;
  line.Add("running caldex ").AddPrintable(request.argument_view());
  SayAbout(dir, line.view());
  run.relay.Start(dir.prefix.view(), 2);
  run.pid =
      StartCaldex(state.caldex, request.argument, state.environment.ForRun(config), &run.output_fd);
  if (run.pid < 0) {
    line.Clear();
    line.Add("cannot start ").AddPrintable(state.caldex).Add(": ").Add(strerror(errno));
    SayAbout(dir, line.view());
    // Remembered where it is now: a restart of the watcher, or a new
    // request written over it, runs it.
    state.memory.Remember(request.identity);
    return false;
  }
  const timespec now = Now();
  run.deadline = now;
  run.deadline.tv_sec += state.options->timeout_seconds;
  run.active = true;
  return true;
}

// Looks at one candidate; true when it started a run.
bool TryRequest(size_t index, const char* name) {
  WatcherState& state = State();
  WatchedDirectory& dir = state.directories[index];
  static Request request;
  ReadRequest(dir.fd, name, &request);
  if (request.verdict == RequestVerdict::kGone) return false;
  if (request.identity_known && state.memory.Knows(request.identity)) return false;
  if (request.verdict != RequestVerdict::kRun) {
    // Said once, left as it is: the sysop may want to look at it, and the
    // next request written over it is a change that is looked at anew.
    // A file that could not even be looked at is said each time the
    // directory is looked through.
    if (request.identity_known) state.memory.Remember(request.identity);
    SayRequest(dir, name, RefusalText(request.verdict), request.error, ", not run");
    return false;
  }
  static ConfigCheck config;
  CheckConfig(request.argument_view(), &config);
  if (config.verdict != ConfigVerdict::kTrusted) {
    // Said once, like a refused request: the same file is not looked at
    // again until it changes.
    state.memory.Remember(request.identity);
    LineBuilder line;
    line.AddPrintable(name).Add(" names ").AddPrintable(request.argument_view()).Add(": ");
    DescribeConfigRefusal(request.argument_view(), config, &line);
    line.Add(", not run");
    SayAbout(dir, line.view());
    return false;
  }
  const bool already_taken = strcmp(name, kTakenRequestName) == 0;
  bool taken = already_taken;
  if (!already_taken) {
    if (renameat(dir.fd, name, dir.fd, kTakenRequestName) == 0) {
      taken = true;
    } else if (errno == ENOENT) {
      return false;  // another watcher of the same directory took it
    } else {
      // It runs once from where it is; remembered, it is not run again
      // until the batch file writes it anew.
      SayRequest(dir, name, "cannot be moved aside", errno, ", runs once from where it is");
      state.memory.Remember(request.identity);
    }
  }
  return StartRun(index, taken ? kTakenRequestName : name, request, config.identity);
}

// Reads the directory's entries with getdents64 into a fixed buffer; the
// records are taken apart at their offsets (inode 0-7, offset 8-15, record
// length 16-17, type 18, name from 19).
bool ScanDirectory(size_t index) {
  WatcherState& state = State();
  WatchedDirectory& dir = state.directories[index];
  if (TryRequest(index, kTakenRequestName)) return true;
  if (lseek(dir.fd, 0, SEEK_SET) != 0) return false;
  alignas(8) static char entries[16384];
  for (;;) {
    const long got = syscall(SYS_getdents64, dir.fd, entries, sizeof(entries));
    if (got <= 0) return false;
    size_t offset = 0;
    while (offset + 19 < static_cast<size_t>(got)) {
      const auto length =
          static_cast<size_t>(static_cast<unsigned char>(entries[offset + 16]) |
                              static_cast<unsigned char>(entries[offset + 17]) << 8);
      if (length < 20 || offset + length > static_cast<size_t>(got)) return false;
      const char* name = entries + offset + 19;
      const size_t name_length = strnlen(name, length - 19);
      if (IsRequestName(std::string_view(name, name_length)) && TryRequest(index, name)) {
        return true;
      }
      offset += length;
    }
  }
}

void StartNextRun() {
  WatcherState& state = State();
  for (size_t step = 0; step < state.count && !state.run.active; ++step) {
    const size_t index = (state.next_scan + step) % state.count;
    WatchedDirectory& dir = state.directories[index];
    if (!dir.needs_scan || dir.fd < 0) continue;
    if (ScanDirectory(index)) {
      // Looked through again after the run: more requests may be waiting.
      state.next_scan = (index + 1) % state.count;
      return;
    }
    dir.needs_scan = false;
  }
}

// After a run that changed the list, starts the --then command, with the
// node's directory in CALDEX_NODE_DIR.
void AfterRun(const RunOutcome& outcome) {
  WatcherState& state = State();
  const char* command = state.options->then_command;
  if (command == nullptr || !outcome.list_changed) return;
  WatchedDirectory& dir = state.directories[outcome.directory];
  ActiveHook& hook = state.hook;
  hook.active = false;
  hook.directory = outcome.directory;
  hook.exited = false;
  hook.killed = false;
  hook.status = 0;
  hook.prefix.Clear();
  hook.prefix.Add(dir.prefix.view()).Add(": then");
  if (!state.hook_environment.Build(state.environment, dir.host.view())) {
    SayAbout(dir,
             "the directory's name is too long for CALDEX_NODE_DIR; the command runs without it");
  }
  SayAbout(dir, "the list changed, running the --then command");
  hook.relay.Start(hook.prefix.view(), 2);
  hook.pid = StartHook(command, state.hook_environment, &hook.output_fd);
  if (hook.pid < 0) {
    LineBuilder line;
    line.Add("cannot start /bin/sh for the --then command: ").Add(strerror(errno));
    SayAbout(dir, line.view());
    return;
  }
  hook.deadline = Now();
  hook.deadline.tv_sec += state.options->then_timeout_seconds;
  hook.active = true;
}

void RemoveRequest(WatchedDirectory* dir, const ActiveRun& run) {
  WatcherState& state = State();
  struct stat info;
  if (fstatat(dir->fd, run.request_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!IdentityOf(info).SameAs(run.identity)) {
    // Written again during the run: a new request, looked at next.
    dir->needs_scan = true;
    return;
  }
  if (unlinkat(dir->fd, run.request_name, 0) != 0) {
    if (!state.memory.Knows(run.identity)) {
      SayRequest(*dir, run.request_name, "cannot be removed", errno, ", will not be run again");
    }
    state.memory.Remember(run.identity);
  }
}

void DrainOutput(int* output_fd, LineRelay* relay) {
  char buffer[4096];
  while (*output_fd >= 0) {
    const ssize_t got = read(*output_fd, buffer, sizeof(buffer));
    if (got > 0) {
      relay->Feed(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    close(*output_fd);
    *output_fd = -1;
  }
}

void FinishRun() {
  WatcherState& state = State();
  ActiveRun& run = state.run;
  WatchedDirectory& dir = state.directories[run.directory];
  DrainOutput(&run.output_fd, &run.relay);
  // A process the run left behind may hold the pipe open; what it writes
  // later is not the run's.
  if (run.output_fd >= 0) {
    close(run.output_fd);
    run.output_fd = -1;
  }
  run.relay.Finish();
  RunOutcome outcome;
  outcome.directory = run.directory;
  outcome.timed_out = run.killed;
  LineBuilder line;
  if (WIFEXITED(run.status)) {
    outcome.exit_status = WEXITSTATUS(run.status);
    if (outcome.exit_status != 0) {
      line.Add("caldex ended with exit status ").AddNumber(outcome.exit_status);
    }
  } else if (WIFSIGNALED(run.status)) {
    outcome.signal = WTERMSIG(run.status);
    if (!run.killed) line.Add("caldex was ended by signal ").AddNumber(outcome.signal);
  }
  if (!line.view().empty()) SayAbout(dir, line.view());
  outcome.list_changed = ListFileChanged(run.list_before, TakeListFileState());
  if (dir.fd >= 0) {
    RemoveRequest(&dir, run);
    dir.needs_scan = true;
  }
  run.active = false;
  AfterRun(outcome);
}

// Kills the whole group once it has run past its deadline, and says so.
void KillIfLate(ChildGroup* child, std::string_view what, int timeout_seconds) {
  if (!child->active || child->killed || child->exited) return;
  if (MillisecondsBetween(Now(), child->deadline) > 0) return;
  KillChildGroup(child->pid);
  child->killed = true;
  LineBuilder line;
  line.Add(what)
      .Add(" took longer than ")
      .AddNumber(timeout_seconds)
      .Add(" seconds and was killed");
  SayAbout(State().directories[child->directory], line.view());
}

// Reaps `pid`, the leader of a process group, when it has ended, killing
// what is left of its group first; true then, with its status. Seen ended
// but not yet reaped, the process id cannot be taken by another process, so
// the kill reaches only the group's own processes, which must not outlive
// their leader.
bool ReapGroup(pid_t pid, int* status) {
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid != pid) {
    return false;
  }
  kill(-pid, SIGKILL);
  pid_t got;
  do {
    got = waitpid(pid, status, 0);
  } while (got < 0 && errno == EINTR);
  return true;
}

// What a run or the command left running ends with it, so that nothing it
// started holds up the next run.
void Reap(ChildGroup* child) {
  if (!child->active || child->exited) return;
  child->exited = ReapGroup(child->pid, &child->status);
}

void FinishHook() {
  WatcherState& state = State();
  ActiveHook& hook = state.hook;
  DrainOutput(&hook.output_fd, &hook.relay);
  if (hook.output_fd >= 0) {
    close(hook.output_fd);
    hook.output_fd = -1;
  }
  hook.relay.Finish();
  LineBuilder line;
  if (WIFEXITED(hook.status) && WEXITSTATUS(hook.status) != 0) {
    line.Add("the --then command failed with exit status ").AddNumber(WEXITSTATUS(hook.status));
  } else if (WIFSIGNALED(hook.status) && !hook.killed) {
    line.Add("the --then command was ended by signal ").AddNumber(WTERMSIG(hook.status));
  }
  if (!line.view().empty()) SayAbout(state.directories[hook.directory], line.view());
  hook.active = false;
}

void HandleSignals() {
  WatcherState& state = State();
  signalfd_siginfo info;
  while (read(state.signal_fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
    if (info.ssi_signo == SIGCHLD) continue;
    if (!state.stopping) {
      state.stopping = true;
      Say(kOwnPrefix,
          state.run.active || state.hook.active ? "stopping after the current run" : "stopping");
    }
  }
  Reap(&state.run);
  Reap(&state.hook);
}

void HandleEvents() {
  WatcherState& state = State();
  alignas(inotify_event) static char events[16384];
  for (;;) {
    const ssize_t got = read(state.inotify_fd, events, sizeof(events));
    if (got <= 0) return;
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<size_t>(got)) {
      inotify_event event;
      memcpy(&event, events + offset, sizeof(event));
      const char* name = events + offset + sizeof(inotify_event);
      offset += sizeof(inotify_event) + event.len;
      if (event.mask & IN_Q_OVERFLOW) {
        Say(kOwnPrefix, "missed events (inotify queue overflow), looking through every directory");
        for (size_t i = 0; i < state.count; ++i) {
          WatchedDirectory& dir = state.directories[i];
          struct stat info;
          if (dir.fd >= 0 && fstat(dir.fd, &info) == 0 && info.st_nlink == 0) {
            DirectoryGone(&dir);
          } else {
            dir.needs_scan = true;
          }
        }
        continue;
      }
      for (size_t i = 0; i < state.count; ++i) {
        WatchedDirectory& dir = state.directories[i];
        if (dir.watch < 0 || dir.watch != event.wd) continue;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          DirectoryGone(&dir);
        } else if (event.len > 0) {
          const std::string_view entry(name, strnlen(name, event.len));
          if (!IsRequestName(entry) && entry != kTakenRequestName) continue;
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

void RetryMissingDirectories() {
  WatcherState& state = State();
  const timespec now = Now();
  if (MillisecondsBetween(state.last_retry, now) < kMissingDirectoryRetryMs) return;
  state.last_retry = now;
  for (size_t i = 0; i < state.count; ++i) {
    if (state.directories[i].watch < 0) TryWatch(&state.directories[i]);
  }
}

bool AnyDirectoryMissing() {
  const WatcherState& state = State();
  for (size_t i = 0; i < state.count; ++i) {
    if (state.directories[i].watch < 0) return true;
  }
  return false;
}

int PollTimeout() {
  const WatcherState& state = State();
  long timeout = -1;
  if (state.run.active && !state.run.exited && !state.run.killed) {
    timeout = MillisecondsBetween(Now(), state.run.deadline) + 1;
    if (timeout < 0) timeout = 0;
  }
  if (state.hook.active && !state.hook.exited && !state.hook.killed) {
    long until_hook = MillisecondsBetween(Now(), state.hook.deadline) + 1;
    if (until_hook < 0) until_hook = 0;
    if (timeout < 0 || until_hook < timeout) timeout = until_hook;
  }
  if (AnyDirectoryMissing() && (timeout < 0 || timeout > kMissingDirectoryRetryMs)) {
    timeout = kMissingDirectoryRetryMs;
  }
  return static_cast<int>(timeout);
}

bool SetUp() {
  WatcherState& state = State();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  state.signal_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  state.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state.signal_fd < 0 || state.inotify_fd < 0) {
    LineBuilder line;
    line.Add("cannot set up the watching: ").Add(strerror(errno));
    Say(kOwnPrefix, line.view());
    return false;
  }
  if (!state.environment.Build(environ)) {
    Say(kOwnPrefix, "the environment has too many variables; the runs get only the first ones");
  }
  return true;
}

}  // namespace

int RunWatcher(const WatchOptions& options, const char* caldex_path) {
  state_pointer = new (state_storage) WatcherState();
  WatcherState& state = State();
  state.options = &options;
  state.caldex = caldex_path;
  if (!SetUp()) return 1;
  state.count = options.directory_count;
  for (size_t i = 0; i < state.count; ++i) {
    WatchedDirectory& dir = state.directories[i];
    dir.name = options.directories[i];
    dir.prefix.AddPrintable(dir.name);
    TryWatch(&dir);
  }
  state.last_retry = Now();
  for (;;) {
    const bool busy = state.run.active || state.hook.active;
    if (!busy && !state.stopping) StartNextRun();
    if (!busy && state.stopping) return 0;
    pollfd fds[4] = {
        {state.signal_fd, POLLIN, 0}, {state.inotify_fd, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
    if (state.run.active) fds[2] = {state.run.output_fd, POLLIN, 0};
    if (state.hook.active) fds[3] = {state.hook.output_fd, POLLIN, 0};
    const int ready = poll(fds, 4, PollTimeout());
    if (ready < 0 && errno != EINTR) {
      LineBuilder line;
      line.Add("poll failed: ").Add(strerror(errno));
      Say(kOwnPrefix, line.view());
      return 1;
    }
    if (ready > 0 && fds[0].revents != 0) HandleSignals();
    if (ready > 0 && fds[1].revents != 0) HandleEvents();
    if (state.run.active && ready > 0 && fds[2].revents != 0) {
      DrainOutput(&state.run.output_fd, &state.run.relay);
    }
    if (state.hook.active && ready > 0 && fds[3].revents != 0) {
      DrainOutput(&state.hook.output_fd, &state.hook.relay);
    }
    if (state.run.active) {
      Reap(&state.run);
      KillIfLate(&state.run, "caldex", state.options->timeout_seconds);
      if (state.run.exited) FinishRun();
    }
    if (state.hook.active) {
      Reap(&state.hook);
      KillIfLate(&state.hook, "the --then command", state.options->then_timeout_seconds);
      if (state.hook.exited) FinishHook();
    }
    if (AnyDirectoryMissing()) RetryMissingDirectories();
  }
}

}  // namespace caldex
