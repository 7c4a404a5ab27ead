#include <errno.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>

#include "watcher/host_events.h"
#include "watcher/messages.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

// The changes that make the watcher look through a directory: names made,
// renamed or removed, and writes.
constexpr DWORD kDirectoryChanges =
    FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
// The completion port's keys: a directory's index, or one of these.
constexpr ULONG_PTR kStopKey = 0x10000;
constexpr ULONG_PTR kFirstChildOutputKey = 0x10001;  // then one for each child's slot
constexpr ULONG_PTR kChildEndedKey = 0x10003;
static_assert(kFirstChildOutputKey + kChildSlots <= kChildEndedKey);

// A change is looked at once its directory has been quiet this long:
// Windows says a file was made before its writer has written it, and has
// no word for its close (inotify's IN_CLOSE_WRITE).
constexpr uint64_t kSettleMs = 100;
// A watched directory is looked for by its name this often, as often as
// the watcher looks for a missing one.
constexpr uint64_t kPresenceCheckMs = 1000;

// The console's control handler runs on a thread of its own: it hands the
// event to the watcher's wait, and for a console that closes (or a logoff
// or shutdown, which end the process when the handler returns) it waits
// until the watcher has finished its run.
HANDLE stop_port = nullptr;
HANDLE finished = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event) {
  PostQueuedCompletionStatus(stop_port, event, kStopKey, nullptr);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    WaitForSingleObject(finished, INFINITE);
  }
  return TRUE;
}

// Runs on a thread of the pool when a child's process ends, and wakes the
// watcher's wait.
void CALLBACK ChildEnded(void* port, BOOLEAN /*timed_out*/) {
  PostQueuedCompletionStatus(static_cast<HANDLE>(port), 0, kChildEndedKey, nullptr);
}

// A watched directory: its handle for ReadDirectoryChangesW and the read
// that is pending on it.
struct DirectoryWatch {
  HANDLE handle = INVALID_HANDLE_VALUE;  // opened for ReadDirectoryChangesW, overlapped
  OVERLAPPED overlapped = {};
  bool read_pending = false;
  int stale_completions = 0;  // of reads cancelled before their packet came
  bool watching = false;
  uint64_t settle_deadline_ms = 0;  // changes seen: reported once they settle
  const HostPath* host = nullptr;
  alignas(DWORD) unsigned char changes[kChangeBufferBytes] = {};
};

// Starts the next ReadDirectoryChangesW; its completion comes through the
// port under the directory's index.
bool StartChangeRead(DirectoryWatch* dir) {
  dir->overlapped = OVERLAPPED();
  if (!ReadDirectoryChangesW(dir->handle, dir->changes, sizeof(dir->changes), FALSE,
                             kDirectoryChanges, nullptr, &dir->overlapped, nullptr)) {
    return false;
  }
  dir->read_pending = true;
  return true;
}

void StopWatching(DirectoryWatch* dir) {
  if (dir->handle != INVALID_HANDLE_VALUE) {
    if (dir->read_pending) {
      // The cancelled read still posts its packet, which is passed over.
      CancelIoEx(dir->handle, &dir->overlapped);
      DWORD ignored = 0;
      GetOverlappedResult(dir->handle, &dir->overlapped, &ignored, TRUE);
      ++dir->stale_completions;
      dir->read_pending = false;
    }
    CloseHandle(dir->handle);
  }
  dir->handle = INVALID_HANDLE_VALUE;
  dir->watching = false;
  dir->settle_deadline_ms = 0;
}

// The names in a completed ReadDirectoryChangesW; a request's name makes
// the directory be reported changed once the changes settle. No bytes: more
// changes than the buffer held.
void TakeChanges(DirectoryWatch* dir, size_t index, DWORD bytes, HostEventList* events) {
  if (bytes == 0) {
    events->Add(HostEventKind::kEventsLost, index);
    return;
  }
  size_t offset = 0;
  for (;;) {
    FILE_NOTIFY_INFORMATION change;
    if (offset + sizeof(change) > bytes) break;
    memcpy(&change, dir->changes + offset, sizeof(change));
    const size_t name_offset = offset + offsetof(FILE_NOTIFY_INFORMATION, FileName);
    if (name_offset + change.FileNameLength > bytes) break;
    wchar_t wide[MAX_PATH];
    const size_t units = change.FileNameLength / sizeof(wchar_t);
    if (units < MAX_PATH) {
      memcpy(wide, dir->changes + name_offset, units * sizeof(wchar_t));
      char name[4 * MAX_PATH];
      const size_t length = ToNarrow(wide, units, name, sizeof(name));
      if (ChangeConcernsRequests(std::string_view(name, length))) {
        dir->settle_deadline_ms = GetTickCount64() + kSettleMs;
      }
    }
    if (change.NextEntryOffset == 0) break;
    offset += change.NextEntryOffset;
  }
}

}  // namespace

struct HostEvents::State {
  HANDLE port = nullptr;  // the completion port of every directory and pipe
  uint64_t last_presence_check_ms = 0;
  DirectoryWatch directories[kMaxWatchedDirectories];
};

namespace {

// A directory's completed read: its changes, and the next read started; a
// failed one ends the watch.
void TakeDirectoryCompletion(DirectoryWatch* dir, size_t index, bool ok, DWORD error, DWORD bytes,
                             OVERLAPPED* overlapped, HostEventList* events) {
  if (dir->stale_completions > 0) {
    --dir->stale_completions;
    return;
  }
  if (overlapped != &dir->overlapped || !dir->read_pending) return;
  dir->read_pending = false;
  if (!ok && error == ERROR_NOTIFY_ENUM_DIR) {
    TakeChanges(dir, index, 0, events);
  } else if (!ok) {
    StopWatching(dir);
    events->Add(HostEventKind::kDirectoryRemoved, index);
    return;
  } else {
    TakeChanges(dir, index, bytes, events);
  }
  if (!StartChangeRead(dir)) {
    StopWatching(dir);
    events->Add(HostEventKind::kDirectoryRemoved, index);
  }
}

// A watched directory that is removed may leave its change read pending
// (Wine's never completes; Windows keeps a directory with open handles
// until they close), so each is looked for by its name every second too.
void LookForRemovedDirectories(uint64_t* last_check_ms, DirectoryWatch* directories,
                               HostEventList* events) {
  const uint64_t now = GetTickCount64();
  if (now - *last_check_ms < kPresenceCheckMs) return;
  *last_check_ms = now;
  static wchar_t wide[kWidePathCapacity];
  for (size_t i = 0; i < kMaxWatchedDirectories; ++i) {
    DirectoryWatch& dir = directories[i];
    if (!dir.watching || !ToWide(dir.host->view(), wide, kWidePathCapacity)) continue;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const DWORD error = GetLastError();
      if (attributes != INVALID_FILE_ATTRIBUTES || error == ERROR_FILE_NOT_FOUND ||
          error == ERROR_PATH_NOT_FOUND) {
        StopWatching(&dir);
        events->Add(HostEventKind::kDirectoryRemoved, i);
      }
    }
  }
}

void SettleChanges(DirectoryWatch* directories, HostEventList* events) {
  const uint64_t now = GetTickCount64();
  for (size_t i = 0; i < kMaxWatchedDirectories; ++i) {
    DirectoryWatch& dir = directories[i];
    if (dir.settle_deadline_ms != 0 && now >= dir.settle_deadline_ms) {
      dir.settle_deadline_ms = 0;
      events->Add(HostEventKind::kDirectoryChanged, i);
    }
  }
}

// The wait's timeout: the watcher's, shortened to the next change to settle
// and to the next look for removed directories.
DWORD WaitTimeout(long timeout, const DirectoryWatch* directories) {
  const uint64_t now = GetTickCount64();
  for (size_t i = 0; i < kMaxWatchedDirectories; ++i) {
    const uint64_t deadline = directories[i].settle_deadline_ms;
    if (deadline == 0) continue;
    const long left = deadline > now ? static_cast<long>(deadline - now) : 0;
    if (timeout < 0 || left < timeout) timeout = left;
  }
  if (timeout < 0 || timeout > static_cast<long>(kPresenceCheckMs)) {
    timeout = static_cast<long>(kPresenceCheckMs);
  }
  return static_cast<DWORD>(timeout);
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
  s.port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stop_port = s.port;
  if (s.port == nullptr || finished == nullptr || !SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  return true;
}

// The directory is opened again for ReadDirectoryChangesW, without
// following a reparse point; the watch is kept only when both opens reached
// the same directory.
bool HostEvents::Watch(size_t index, SystemHandle /*opened*/, const HostPath& host,
                       const FileIdentity& identity) {
  State& s = state();
  DirectoryWatch& dir = s.directories[index];
  dir.host = &host;
  dir.handle = ReopenDirectory(host, identity, FILE_FLAG_OVERLAPPED);
  if (dir.handle == INVALID_HANDLE_VALUE) return false;
  if (CreateIoCompletionPort(dir.handle, s.port, index, 0) != nullptr && StartChangeRead(&dir)) {
    dir.watching = true;
    return true;
  }
  SetErrnoFromWindows(GetLastError());
  const int error = errno;
  StopWatching(&dir);
  errno = error;
  return false;
}

void HostEvents::Unwatch(size_t index) {
  StopWatching(&state().directories[index]);
}

bool HostEvents::WatchChildOutput(size_t slot, SystemHandle output) {
  return CreateIoCompletionPort(AsHandle(output), state().port, kFirstChildOutputKey + slot, 0) !=
         nullptr;
}

SystemHandle HostEvents::WakeOnChildEnd(SystemHandle process) {
  HANDLE wait = nullptr;
  RegisterWaitForSingleObject(&wait, AsHandle(process), ChildEnded, state().port, INFINITE,
                              WT_EXECUTEONLYONCE);
  return FromHandle(wait);
}

// Every packet that is there is taken before the wait returns, so that a
// child's last output is relayed before its end is said. The list keeps
// room for the looks after the packets (each directory gone or changed);
// packets beyond it wait in the port for the next wait.
bool HostEvents::Wait(long timeout_ms, HostEventList* events) {
  State& s = state();
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  DWORD timeout = WaitTimeout(timeout_ms, s.directories);
  while (events->room() >= 2 * kMaxWatchedDirectories + 2) {
    const bool ok = GetQueuedCompletionStatus(s.port, &bytes, &key, &overlapped, timeout) != 0;
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && overlapped == nullptr) {
      if (error == WAIT_TIMEOUT) break;
      SetErrnoFromWindows(error);
      return false;
    }
    if (key == kStopKey) {
      events->AddOnce(HostEventKind::kStop, 0);
    } else if (key >= kFirstChildOutputKey && key < kFirstChildOutputKey + kChildSlots) {
      events->Add(HostEventKind::kChildOutput, key - kFirstChildOutputKey);
    } else if (key == kChildEndedKey) {
      events->AddOnce(HostEventKind::kChildEnded, 0);
    } else if (key < kMaxWatchedDirectories) {
      TakeDirectoryCompletion(&s.directories[key], key, ok, error, bytes, overlapped, events);
    }
    timeout = 0;
  }
  LookForRemovedDirectories(&s.last_presence_check_ms, s.directories, events);
  SettleChanges(s.directories, events);
  return true;
}

LineTemplate HostEvents::WaitFailure() const {
  return kWaitFailed;
}

// A console close waits in OnConsoleControl until the watching has ended.
void HostEvents::End() {
  SetEvent(finished);
}

}  // namespace caldex
