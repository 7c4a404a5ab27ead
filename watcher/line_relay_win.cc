#include <io.h>
#include <windows.h>

#include "watcher/line_relay.h"

namespace caldex {

// Straight to the handle, past the C library's text mode, so that a line
// ends in LF alone, as on Linux.
void WriteLineBytes(int fd, const char* bytes, size_t length) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < length) {
    DWORD written = 0;
    if (!WriteFile(handle, bytes + done, static_cast<DWORD>(length - done), &written, nullptr) ||
        written == 0) {
      return;
    }
    done += written;
  }
}

}  // namespace caldex
