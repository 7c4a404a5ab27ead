#include "watcher/host_events.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr uint32_t kDirectoryEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

// A watched directory: its inotify watch, and its descriptor, the watcher's
// own, for the looks at it and at the names made in it.
struct DirectoryWatch {
  int watch = -1;
  int fd = -1;
};

}  // namespace

struct HostEvents::State {
  int inotify_fd = -1;
  int signal_fd = -1;
  int child_output[kChildSlots] = {-1, -1};
  DirectoryWatch directories[kMaxWatchedDirectories];
  alignas(inotify_event) char events[kEventBufferBytes] = {};
};

namespace {

// Ends a watch that the system ended or that the watcher no longer wants.
void Forget(DirectoryWatch* dir, int inotify_fd) {
  if (dir->watch >= 0) inotify_rm_watch(inotify_fd, dir->watch);
  dir->watch = -1;
  dir->fd = -1;
}

}  // namespace

HostEvents::HostEvents() {
  static_assert(sizeof(State) <= kHostEventsStateBytes);
  static_assert(alignof(State) <= alignof(std::max_align_t));
  static_assert(std::is_trivially_destructible_v<State>);
  new (state_) State();
}

HostEvents::State& HostEvents::state() {
  return *std::launder(reinterpret_cast<State*>(state_));
}

bool HostEvents::SetUp() {
  State& s = state();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGCHLD);
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  s.signal_fd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  s.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  return s.signal_fd >= 0 && s.inotify_fd >= 0;
}

// inotify watches the opened directory through /proc/self/fd; without
// /proc, it watches the name, and the watch is kept only when it is the
// opened directory.
bool HostEvents::Watch(size_t index, SystemHandle opened, const HostPath& host,
                       const FileIdentity& identity) {
  State& s = state();
  const int fd = static_cast<int>(opened);
  char by_descriptor[32];
  snprintf(by_descriptor, sizeof(by_descriptor), "/proc/self/fd/%d", fd);
  int watch = inotify_add_watch(s.inotify_fd, by_descriptor, kDirectoryEvents);
  if (watch < 0 && errno == ENOENT) {
    watch = inotify_add_watch(s.inotify_fd, host.c_str(), kDirectoryEvents | IN_DONT_FOLLOW);
    struct stat named;
    if (watch >= 0 && (fstatat(AT_FDCWD, host.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                       identity.device != static_cast<uint64_t>(named.st_dev) ||
                       identity.inode != static_cast<uint64_t>(named.st_ino))) {
      inotify_rm_watch(s.inotify_fd, watch);
      watch = -1;
      errno = ENOENT;
    }
  }
  if (watch < 0) return false;
  s.directories[index] = {watch, fd};
  return true;
}

void HostEvents::Unwatch(size_t index) {
  State& s = state();
  Forget(&s.directories[index], s.inotify_fd);
}

bool HostEvents::WatchChildOutput(size_t slot, SystemHandle output) {
  state().child_output[slot] = static_cast<int>(output);
  return true;
}

SystemHandle HostEvents::WakeOnChildEnd(SystemHandle /*process*/) {
  return kNoHandle;  // SIGCHLD reaches the signalfd
}

namespace {

void ReadSignals(int signal_fd, HostEventList* events) {
  signalfd_siginfo info;
  while (read(signal_fd, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
    events->AddOnce(info.ssi_signo == SIGCHLD ? HostEventKind::kChildEnded : HostEventKind::kStop,
                    0);
  }
}

// Reads inotify's events while the list has room for what one read may add
// beyond the changes listed once: a lost queue and each directory gone; the
// rest stays queued for the next wait.
void ReadChanges(int inotify_fd, char* buffer, size_t size, DirectoryWatch* directories,
                 HostEventList* events) {
  while (events->room() >= 2 * kMaxWatchedDirectories + 2) {
    const ssize_t got = read(inotify_fd, buffer, size);
    if (got <= 0) return;
    size_t offset = 0;
    while (offset + sizeof(inotify_event) <= static_cast<size_t>(got)) {
      inotify_event event;
      memcpy(&event, buffer + offset, sizeof(event));
      const char* name = buffer + offset + sizeof(inotify_event);
      offset += sizeof(inotify_event) + event.len;
      if (event.mask & IN_Q_OVERFLOW) {
        // Every directory is looked through again, and one removed meanwhile is gone.
        events->Add(HostEventKind::kEventsLost, kEveryDirectory);
        for (size_t i = 0; i < kMaxWatchedDirectories; ++i) {
          DirectoryWatch& dir = directories[i];
          struct stat info;
          if (dir.fd >= 0 && fstat(dir.fd, &info) == 0 && info.st_nlink == 0) {
            Forget(&dir, inotify_fd);
            events->Add(HostEventKind::kDirectoryRemoved, i);
          }
        }
        continue;
      }
      for (size_t i = 0; i < kMaxWatchedDirectories; ++i) {
        DirectoryWatch& dir = directories[i];
        if (dir.watch < 0 || dir.watch != event.wd) continue;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
          Forget(&dir, inotify_fd);
          events->Add(HostEventKind::kDirectoryRemoved, i);
        } else if (event.len > 0) {
          if (!ChangeConcernsRequests(std::string_view(name, strnlen(name, event.len)))) continue;
          // A regular file just made is looked at once it is written and
          // closed; a directory, FIFO or link made under the name never is.
          struct stat info;
          if ((event.mask & IN_CREATE) && fstatat(dir.fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
              S_ISREG(info.st_mode)) {
            continue;
          }
          events->AddOnce(HostEventKind::kDirectoryChanged, i);
        }
      }
    }
  }
}

}  // namespace

bool HostEvents::Wait(long timeout_ms, HostEventList* events) {
  State& s = state();
  pollfd fds[2 + kChildSlots] = {{s.signal_fd, POLLIN, 0},
                                 {s.inotify_fd, POLLIN, 0},
                                 {s.child_output[kRunChild], POLLIN, 0},
                                 {s.child_output[kThenChild], POLLIN, 0}};
  const int ready = poll(fds, 2 + kChildSlots, static_cast<int>(timeout_ms));
  if (ready < 0 && errno != EINTR) return false;
  if (ready <= 0) return true;
  if (fds[0].revents != 0) ReadSignals(s.signal_fd, events);
  if (fds[1].revents != 0) {
    ReadChanges(s.inotify_fd, s.events, sizeof(s.events), s.directories, events);
  }
  for (size_t slot = 0; slot < kChildSlots; ++slot) {
    if (fds[2 + slot].revents != 0) events->AddOnce(HostEventKind::kChildOutput, slot);
  }
  return true;
}

LineTemplate HostEvents::WaitFailure() const {
  return kPollFailed;
}

void HostEvents::End() {}

}  // namespace caldex
