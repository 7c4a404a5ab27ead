#include "watcher/line_relay.h"

#include <errno.h>
#include <unistd.h>

namespace caldex {

// All of it, through short writes to a pipe; a failed write drops the rest.
void WriteLineBytes(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    length -= static_cast<size_t>(written);
  }
}

}  // namespace caldex
