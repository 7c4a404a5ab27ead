/*
 * Waits in one poll() for signals, inotify changes and the output of both children. SetUp opens
 * the signal and inotify descriptors, which each later wait reads until they are empty. The
 * handlers start no run themselves: a stop signal sets stopping_, a change under a request's name
 * sets its directory's needs_scan, and a child's output goes to its own Drain().
 */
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

#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"

extern char** environ;

namespace caldex {
void Watcher::DirectoryGone(WatchedDirectory* dir) {
  UnwatchDirectory(dir, inotify_fd_);
  dir->needs_scan = false;
  dir->said_missing = true;
  SayAbout(*dir, kDirectoryGone.text);
}

// SIGCHLD needs nothing more here, as its arrival has already ended the poll(). A second SIGTERM
// or SIGINT finds stopping_ set and is not said again.
void Watcher::HandleSignals() {
  signalfd_siginfo info;
  while (read(signal_fd_, &info, sizeof(info)) == static_cast<ssize_t>(sizeof(info))) {
    if (info.ssi_signo == SIGCHLD) continue;
    if (!stopping_) {
      stopping_ = true;
      SayAsWatcher((run_.active() || then_.active() ? kStoppingAfterRun : kStopping).text);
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
      // Copied out so that the header need not be aligned in the buffer; the name is read in
      // place. With a len of 16, the next event begins 16 + 16 = 32 bytes on.
      memcpy(&event, events_ + offset, sizeof(event));
      const char* name = events_ + offset + sizeof(inotify_event);
      offset += sizeof(inotify_event) + event.len;
      // An overflow event belongs to no watch, so every directory is treated as changed. A link
      // count of 0 on the open descriptor tells a removed one, whose own delete event may be among
      // those lost.
      if (event.mask & IN_Q_OVERFLOW) {
        SayAsWatcher(kMissedEvents.text);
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
          // len counts the NULs that pad the name, so it is cut at the first.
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

bool Watcher::SetUp() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGCHLD);
  // Blocked before signalfd(), which takes only blocked signals: otherwise SIGTERM would end the
  // process at once, even during a run.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  signal_fd_ = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
  inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (signal_fd_ < 0 || inotify_fd_ < 0) {
    LineBuilder line;
    line.Format(kCannotSetUp, {strerror(errno)});
    SayAsWatcher(line.view());
    return false;
  }
  return SetUpRuns(environ);
}

bool Watcher::WaitAndHandleEvents() {
  pollfd fds[4] = {{signal_fd_, POLLIN, 0},
                   {inotify_fd_, POLLIN, 0},
                   {run_.output_fd(), POLLIN, 0},
                   {then_.output_fd(), POLLIN, 0}};
  const int ready = poll(fds, 4, PollTimeout());
  if (ready < 0 && errno != EINTR) {
    LineBuilder line;
    line.Format(kPollFailed, {strerror(errno)});
    SayAsWatcher(line.view());
    return false;
  }
  // Any revents counts, so that a pipe's hangup is drained like its data. A poll() ended by EINTR
  // handles nothing and still returns true.
  if (ready > 0 && fds[0].revents != 0) HandleSignals();
  if (ready > 0 && fds[1].revents != 0) HandleEvents();
  if (ready > 0 && fds[2].revents != 0) run_.Drain();
  if (ready > 0 && fds[3].revents != 0) then_.Drain();
  return true;
}

// Signals are read in the wait itself, so no other thread has to be released here.
void Watcher::EndWatching() {}

}  // namespace caldex
