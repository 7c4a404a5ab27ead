#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "watcher/messages.h"
#include "watcher/watcher_process.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

// Wine gives every process a full Administrator's token, so that there the
// elevation tells nothing about the user; ntdll says Wine by this export.
bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

// Windows gives every process its standard handles or none, and a write to
// a closed pipe fails without ending the writer, so only the lines' bytes
// need care: standard output and error in binary mode, no CR before LF.
void PrepareWatcherProcess() {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  // A removable drive without its disk fails a look at it, rather than
  // asking the console's user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// The counterpart of root: a token elevated as Administrator, which could
// write any file a request's configuration might name.
std::string_view PrivilegedRefusal() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool known =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &size) != 0;
  CloseHandle(token);
  return known && elevation.TokenIsElevated != 0 && !UnderWine() ? kNotElevated.text
                                                                 : std::string_view();
}

// Windows runs any file it can read as a program, so the counterpart of
// the execute bit is a file (no directory) that is there.
bool CanRunProgram(const char* path) {
  static wchar_t wide[kWidePathCapacity];
  if (!ToWide(path, wide, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    errno = EACCES;
    return false;
  }
  return true;
}

}  // namespace caldex
