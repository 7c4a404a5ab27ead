#include <errno.h>
#include <stdlib.h>

#include <cstring>
#include <string_view>

#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/monotonic_clock.h"
#include "watcher/request_file.h"
#include "watcher/snapshot_request.h"
#include "watcher/watcher.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

// A change is looked at once its directory has been quiet this long:
// Windows says a file was made before its writer has written it, and has
// no word for its close (inotify's IN_CLOSE_WRITE).
constexpr uint64_t kSettleMs = 100;
// While a child has ended but its pipe has not, the watcher looks again
// this often.
constexpr DWORD kOutputEndPollMs = 50;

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

}  // namespace

void Watcher::DirectoryGone(WatchedDirectory* dir) {
  UnwatchDirectory(dir, port_);
  dir->needs_scan = false;
  dir->said_missing = true;
  SayAbout(*dir, kDirectoryGone.text);
}

void Watcher::Stop() {
  if (!stopping_) {
    stopping_ = true;
    SayAsWatcher((run_.active() || then_.active() ? kStoppingAfterRun : kStopping).text);
  }
}

// The names in a completed ReadDirectoryChangesW; a request's name makes
// the directory be looked through once the changes settle.
void Watcher::HandleChanges(WatchedDirectory* dir, DWORD bytes) {
  if (bytes == 0) {
    // More changes than the buffer held.
    SayAbout(*dir, kMissedChanges.text);
    dir->needs_scan = true;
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
      const std::string_view entry(name, length);
      if (IsRequestName(entry) || IsSnapshotRequestName(entry) || entry == kTakenRequestName) {
        dir->settle_deadline_ms = GetTickCount64() + kSettleMs;
      }
    }
    if (change.NextEntryOffset == 0) break;
    offset += change.NextEntryOffset;
  }
}

// A watched directory that is removed may leave its change read pending
// (Wine's never completes; Windows keeps a directory with open handles
// until they close), so each is looked for by its name every second too.
void Watcher::LookForRemovedDirectories() {
  const uint64_t now = GetTickCount64();
  if (now - last_presence_check_ms_ < static_cast<uint64_t>(kMissingDirectoryRetryMs)) return;
  last_presence_check_ms_ = now;
  static wchar_t wide[kWidePathCapacity];
  for (size_t i = 0; i < count_; ++i) {
    WatchedDirectory& dir = directories_[i];
    if (!dir.is_watched() || !ToWide(dir.host.view(), wide, kWidePathCapacity)) continue;
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const DWORD error = GetLastError();
      if (attributes != INVALID_FILE_ATTRIBUTES || error == ERROR_FILE_NOT_FOUND ||
          error == ERROR_PATH_NOT_FOUND) {
        DirectoryGone(&dir);
      }
    }
  }
}

void Watcher::SettleChanges() {
  const uint64_t now = GetTickCount64();
  for (size_t i = 0; i < count_; ++i) {
    WatchedDirectory& dir = directories_[i];
    if (dir.settle_deadline_ms != 0 && now >= dir.settle_deadline_ms) {
      dir.settle_deadline_ms = 0;
      dir.needs_scan = true;
    }
  }
}

void Watcher::HandleCompletion(ULONG_PTR key, bool ok, DWORD bytes, OVERLAPPED* overlapped) {
  if (key == kStopKey) {
    Stop();
  } else if (key == kRunOutputKey) {
    run_.ReadCompleted(ok, bytes);
  } else if (key == kThenOutputKey) {
    then_.ReadCompleted(ok, bytes);
  } else if (key < count_) {
    WatchedDirectory& dir = directories_[key];
    if (dir.stale_completions > 0) {
      --dir.stale_completions;
      return;
    }
    if (overlapped != &dir.overlapped || !dir.read_pending) return;
    dir.read_pending = false;
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && error == ERROR_NOTIFY_ENUM_DIR) {
      HandleChanges(&dir, 0);
    } else if (!ok) {
      DirectoryGone(&dir);
      return;
    } else {
      HandleChanges(&dir, bytes);
    }
    if (!ContinueWatching(&dir)) DirectoryGone(&dir);
  }
  // kChildEndedKey only wakes the wait: the children are checked after it.
}

DWORD Watcher::WaitTimeout() const {
  long timeout = PollTimeout();
  const uint64_t now = GetTickCount64();
  for (size_t i = 0; i < count_; ++i) {
    const uint64_t deadline = directories_[i].settle_deadline_ms;
    if (deadline == 0) continue;
    const long left = deadline > now ? static_cast<long>(deadline - now) : 0;
    if (timeout < 0 || left < timeout) timeout = left;
  }
  if (count_ > 0 && (timeout < 0 || timeout > kMissingDirectoryRetryMs)) {
    timeout = kMissingDirectoryRetryMs;
  }
  if ((run_.AwaitingOutputEnd() || then_.AwaitingOutputEnd()) &&
      (timeout < 0 || timeout > static_cast<long>(kOutputEndPollMs))) {
    timeout = kOutputEndPollMs;
  }
  return timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
}

bool Watcher::SetUp() {
  port_ = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stop_port = port_;
  if (port_ == nullptr || finished == nullptr || !SetConsoleCtrlHandler(OnConsoleControl, TRUE)) {
    SetErrnoFromWindows(GetLastError());
    LineBuilder line;
    line.Format(kCannotSetUp, {strerror(errno)});
    SayAsWatcher(line.view());
    return false;
  }
  return SetUpRuns(_environ);
}

bool Watcher::WaitAndHandleEvents() {
  run_.WatchOutput(port_, kRunOutputKey);
  then_.WatchOutput(port_, kThenOutputKey);
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  OVERLAPPED* overlapped = nullptr;
  DWORD timeout = WaitTimeout();
  // Every packet that is there is taken before the children are looked at,
  // so that a child's last output is relayed before its end is said.
  for (;;) {
    const bool ok = GetQueuedCompletionStatus(port_, &bytes, &key, &overlapped, timeout) != 0;
    if (!ok && overlapped == nullptr) {
      const DWORD error = GetLastError();
      if (error == WAIT_TIMEOUT) break;
      SetErrnoFromWindows(error);
      LineBuilder line;
      line.Format(kWaitFailed, {strerror(errno)});
      SayAsWatcher(line.view());
      return false;
    }
    HandleCompletion(key, ok, bytes, overlapped);
    timeout = 0;
  }
  LookForRemovedDirectories();
  SettleChanges();
  return true;
}

// A console close waits in OnConsoleControl until the watching has ended.
void Watcher::EndWatching() {
  SetEvent(finished);
}

}  // namespace caldex
