#include <errno.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/windows_system.h"
#include "watcher/messages.h"
#include "watcher/snapshot_run.h"

namespace caldex {
namespace {

constexpr char kDropName[] = "TRIBBS.SYS";

// "/" for every "\", so that the board file layer takes it as a host path.
void UseSlashes(HostPath* path) {
  HostPath slashed;
  for (char c : path->view()) slashed.Append(std::string_view(c == '\\' ? "/" : &c, 1));
  path->Assign(slashed.view());
}

// Where the private directory goes: the user's temporary directory
// (GetTempPathW), else the current drive's \tmp (Wine's drive Z: is the
// host's "/"). caldex is given the drop file as a host path, one that
// begins with "/" and holds no "\", whatever drive variables the run has: a
// drive letter could be mapped onto the board. On the current drive that is
// the directory's path without its drive; on another drive, the local device
// path "//./D:/..." of the directory, which Windows reads with either slash.
bool PrivateBase(HostPath* base) {
  wchar_t wide[MAX_PATH + 1];
  char temp[4 * MAX_PATH];
  char current[4 * MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH + 1, wide);
  const size_t temp_size =
      length == 0 || length > MAX_PATH ? 0 : ToNarrow(wide, length, temp, sizeof(temp));
  length = GetCurrentDirectoryW(MAX_PATH + 1, wide);
  const size_t current_size =
      length == 0 || length > MAX_PATH ? 0 : ToNarrow(wide, length, current, sizeof(current));
  const bool current_on_drive = current_size >= 2 && current[1] == ':';
  const bool temp_on_drive = temp_size > 2 && temp[1] == ':';
  std::string_view chosen = "\\tmp";
  if (temp_on_drive && current_on_drive && (temp[0] & ~0x20) == (current[0] & ~0x20)) {
    chosen = std::string_view(temp + 2, temp_size - 2);
  } else if (temp_on_drive) {
    chosen = std::string_view(temp, temp_size);
    while (chosen.size() > 3 && (chosen.back() == '\\' || chosen.back() == '/')) {
      chosen.remove_suffix(1);
    }
    if (!base->Assign("//./") || !base->Append(chosen)) return false;
    UseSlashes(base);
    return true;
  } else if (!current_on_drive) {
    return false;
  }
  while (chosen.size() > 1 && (chosen.back() == '\\' || chosen.back() == '/')) {
    chosen.remove_suffix(1);
  }
  if (!base->Assign(chosen)) return false;
  return true;
}

}  // namespace

bool DropFiles::Open(LineBuilder* error) {
  HostPath base;
  if (!PrivateBase(&base)) {
    error->Format(kNoPrivateDirectory, {"\\tmp", strerror(ENOENT)});
    return false;
  }
  // caldex-watch.<process id>.<n>
  switch (own_.MakeOwn(base.view(), "caldex-watch.")) {
    case OwnDirectoryResult::kMade:
      break;
    case OwnDirectoryResult::kNameTooLong:
      error->Format(kPrivateNameTooLong);
      return false;
    case OwnDirectoryResult::kNotMade:
      error->Format(kNoPrivateDirectory, {LinePart::Printable(base.view()), strerror(errno)});
      return false;
    case OwnDirectoryResult::kNotOpened:
      error->Format(kCannotOpenPrivate, {LinePart::Printable(own_.path().view()), strerror(errno)});
      return false;
  }
  file_.Assign(own_.path().view());
  file_.Append("\\");
  file_.Append(kDropName);
  UseSlashes(&file_);
  return true;
}

void DropFiles::Close() {
  if (!own_.is_open()) return;
  Remove();
  own_.RemoveOwn();
}

const char* DropFiles::Write(const PendingRun& run) {
  if (!own_.is_open()) {
    errno = EBADF;
    return nullptr;
  }
  // Left over from a run that did not get to remove it.
  own_.Remove(kDropName);
  BoardFile file = own_.OpenName(kDropName, NameOpen::kCreateNew);
  if (!file.is_open()) return nullptr;
  const bool written = file.WriteAtStart(run.drop, run.drop_length);
  const int write_error = errno;
  file.Close();
  if (!written) {
    own_.Remove(kDropName);
    errno = write_error;
    return nullptr;
  }
  return file_.c_str();
}

void DropFiles::Remove() {
  if (own_.is_open()) own_.Remove(kDropName);
}

}  // namespace caldex
