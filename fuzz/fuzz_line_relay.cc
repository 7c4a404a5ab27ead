// The journal lines of a run's output over any bytes: every line written
// starts with the prefix and holds printable ASCII only, however the bytes
// are split into reads.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "watcher/line_relay.h"

namespace {

int read_fd = -1;
int write_fd = -1;

void CheckLines(std::string_view out) {
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find('\n', start);
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view line = out.substr(start, end - start);
    FUZZ_CHECK(line.substr(0, 4) == "N1: ");
    FUZZ_CHECK(line.size() > 4);
    for (char c : line) {
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f);
    }
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (read_fd < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return 0;
    // Room for all a single input can make, so no write is cut short.
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    read_fd = fds[0];
    write_fd = fds[1];
  }
  if (size > 16384) return 0;
  static caldex::LineRelay relay;
  relay.Start("N1", write_fd);
  // The first byte chooses where the rest is split into two reads.
  const size_t split = size == 0 ? 0 : data[0] % size;
  const auto* bytes = reinterpret_cast<const char*>(data);
  relay.Feed(bytes, split);
  relay.Feed(bytes + split, size - split);
  relay.Finish();
  static char out[1 << 20];
  size_t used = 0;
  ssize_t got;
  while (used < sizeof(out) && (got = read(read_fd, out + used, sizeof(out) - used)) > 0) {
    used += static_cast<size_t>(got);
  }
  CheckLines(std::string_view(out, used));
  return 0;
}
