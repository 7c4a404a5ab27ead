#include <windows.h>

#include "common/windows_system.h"
#include "watcher/snapshot_run.h"

namespace caldex {
namespace {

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
bool ChooseBase(HostPath* base) {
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

bool PrivateDirectoryBase(HostPath* base) {
  if (ChooseBase(base)) return true;
  base->Assign("\\tmp");
  return false;
}

void AsRunPath(HostPath* path) {
  UseSlashes(path);
}

}  // namespace caldex
