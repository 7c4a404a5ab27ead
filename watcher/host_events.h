// What the watcher waits for, as the system reports it: the watched
// directories' changes, the supervised children's output and ends, and the
// request to stop. The watcher's one wait goes through HostEvents::Wait,
// which hands back what happened as neutral events; how each system tells
// it stays behind this header.
//
// host_events_posix.cc: inotify on each directory, a signalfd for SIGTERM,
// SIGINT and SIGCHLD (blocked, so that they arrive only there), and one
// poll over these and the children's pipes. A changed name is reported
// once its writer has closed it (IN_CLOSE_WRITE) or once it is moved in; a
// lost inotify queue makes every directory be looked through again, and
// one that was removed meanwhile is reported gone.
//
// host_events_win.cc: one completion port for every directory's
// ReadDirectoryChangesW, the children's overlapped pipe reads, a packet the
// thread pool posts when a child's process ends, and one the console's
// control handler posts for Ctrl+C, Ctrl+Break or the console's close (which
// waits in the handler until End). Windows says a file was made before its
// writer has written it and has no word for its close, so a directory's
// change is reported only once the directory has been quiet for a moment.
// A removed directory may leave its read pending (Wine's never completes),
// so each watched one is also looked for by its name every second.
#ifndef CALDEX_WATCHER_HOST_EVENTS_H_
#define CALDEX_WATCHER_HOST_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "common/file_identity.h"
#include "watcher/watch_options.h"

namespace caldex {

enum class HostEventKind {
  kDirectoryChanged,  // a request's name in directory `index` changed: looked through
  kDirectoryRemoved,  // directory `index` went away (removed, moved, unmounted); its watch ended
  kEventsLost,        // the system lost the changes of directory `index`, or of every one
  kChildOutput,       // child `index` wrote or closed its output: read it
  kChildEnded,        // a child's process ended (its Check says which)
  kStop,              // SIGTERM or SIGINT; Ctrl+C, Ctrl+Break or the console's close
};

// kEventsLost's index when the changes of every directory were lost.
constexpr size_t kEveryDirectory = SIZE_MAX;

// The children a wait watches: the run, and the --then command.
constexpr size_t kRunChild = 0;
constexpr size_t kThenChild = 1;
constexpr size_t kChildSlots = 2;

struct HostEvent {
  HostEventKind kind = HostEventKind::kStop;
  size_t index = 0;  // the directory's place on the command line, or the child's slot
};

constexpr size_t kMaxHostEvents = 4 * kMaxWatchedDirectories + 16;

// Whether a change of `name` makes its directory be looked through: a
// request's, a snapshot request's or the claimed request's name.
bool ChangeConcernsRequests(std::string_view name);

// What one wait reports, in the order it happened.
class HostEventList {
 public:
  // False when the list is full.
  bool Add(HostEventKind kind, size_t index);
  // Lists the event unless the same is listed already.
  bool AddOnce(HostEventKind kind, size_t index);
  size_t room() const { return kMaxHostEvents - count_; }
  const HostEvent* begin() const { return events_; }
  const HostEvent* end() const { return events_ + count_; }

 private:
  HostEvent events_[kMaxHostEvents];
  size_t count_ = 0;
};

// The bytes of one read of a directory's changes on Windows, and of one
// read of inotify's events on Linux.
constexpr size_t kChangeBufferBytes = 8192;
constexpr size_t kEventBufferBytes = 16384;
// Room for the larger of the platforms' states: Windows' has a change
// buffer for each directory.
constexpr size_t kHostEventsStateBytes =
    kMaxWatchedDirectories * (kChangeBufferBytes + 128) + kEventBufferBytes + 1024;

class HostEvents {
 public:
  HostEvents();
  HostEvents(const HostEvents&) = delete;
  HostEvents& operator=(const HostEvents&) = delete;

  // Makes the wait's sources and takes the stop requests from the system;
  // false with errno set. The watcher has one HostEvents.
  bool SetUp();

  // Watches directory `index`, opened under the link rule: `opened` on
  // Linux (its descriptor; without /proc the name `host` is watched, when
  // it is still the directory of `identity`), `host` on Windows (opened
  // again for the watching, kept only when it is still the directory of
  // `identity`). `host` must stay until the watch ends. False with errno
  // set.
  bool Watch(size_t index, SystemHandle opened, const HostPath& host, const FileIdentity& identity);
  // Ends the watch of directory `index`, if it has one.
  void Unwatch(size_t index);

  // The pipe on child `slot`'s output (kNoHandle: none). Linux polls the
  // one given last in each wait; Windows ties the pipe to the completion
  // port, once for each pipe.
  bool WatchChildOutput(size_t slot, SystemHandle output);
  // Makes the end of `process` wake the wait (a kChildEnded): on Windows
  // through the thread pool's wait, whose handle it returns for the child
  // to unregister; Linux's SIGCHLD does without (kNoHandle).
  SystemHandle WakeOnChildEnd(SystemHandle process);

  // Waits up to `timeout_ms` (-1: no limit) for something to happen and
  // lists it in `events`; false with errno set when the wait failed.
  bool Wait(long timeout_ms, HostEventList* events);
  // The line that says why Wait failed, "%s" for the system's words.
  LineTemplate WaitFailure() const;
  // The watching is over: a console that is closing may close.
  void End();

 private:
  // Each platform's own, in state_.
  struct State;
  State& state();

  alignas(std::max_align_t) unsigned char state_[kHostEventsStateBytes];
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_HOST_EVENTS_H_
