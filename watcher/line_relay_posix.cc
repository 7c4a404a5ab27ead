#include "watcher/line_relay.h"

#include "common/file_ops.h"

namespace caldex {

void WriteLineBytes(int fd, const char* bytes, size_t length) {
  (void)WriteAll(fd, bytes, length);
}

}  // namespace caldex
