// The drop-file reader over any bytes: the values do not depend on how the
// bytes arrive. The first byte says how many of the bytes after it (up to
// 15) are chunk sizes; the rest is the file. One reader takes the file from
// memory, the other from a socket that delivers it in chunks of those sizes
// in turn, as a pipe or a network file system may.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

#include "fuzz/fuzz_check.h"
#include "updater/door_info.h"
#include "updater/text_file.h"

namespace {

constexpr size_t kMaxChunkSizes = 15;
// One read takes at most a whole chunk, so no chunk may be larger than
// the reader's buffer.
constexpr size_t kLargestChunk = 16384;

// Sends `file` to `fd` in chunks of `sizes` in turn (the largest chunk when
// there are none), then closes it. Stops when the reader has gone.
void SendInChunks(int fd, const uint8_t* file, size_t size, const uint8_t* sizes,
                  size_t size_count) {
  size_t turn = 0;
  while (size > 0) {
    size_t chunk = size_count == 0 ? kLargestChunk : size_t{sizes[turn++ % size_count]} + 1;
    if (chunk > size) chunk = size;
    if (send(fd, file, chunk, MSG_NOSIGNAL) != static_cast<ssize_t>(chunk)) break;
    file += chunk;
    size -= chunk;
  }
  close(fd);
}

bool SameDoorInfo(const caldex::DoorInfo& a, const caldex::DoorInfo& b) {
  return a.user_record == b.user_record && a.name == b.name && a.security == b.security &&
         a.city == b.city && a.node == b.node && a.rate == b.rate && a.alias == b.alias;
}

}  // namespace

namespace caldex {

// The socket is the fuzzer's own, which no board path opens: the handle is
// made of its descriptor.
struct FuzzedDescriptor {
  static BoardFile Adopt(int descriptor) { return BoardFile(descriptor); }
};

}  // namespace caldex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t size_count = data[0] % (kMaxChunkSizes + 1);
  if (size_count > size - 1) size_count = size - 1;
  const uint8_t* sizes = data + 1;
  const uint8_t* file = sizes + size_count;
  const size_t file_size = size - 1 - size_count;

  static caldex::DoorInfo whole;
  static caldex::DoorInfo chunked;
  whole = caldex::DoorInfo();
  chunked = caldex::DoorInfo();
  caldex::TextReader from_memory(file, file_size);
  caldex::ParseDoorInfo(&from_memory, &whole);

  // Each send is one message, read whole by one read: the chunks arrive as
  // they were sent.
  int fds[2];
  FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) == 0);
  std::thread sender(SendInChunks, fds[1], file, file_size, sizes, size_count);
  caldex::BoardFile socket_end = caldex::FuzzedDescriptor::Adopt(fds[0]);
  caldex::TextReader from_socket(&socket_end);
  caldex::ParseDoorInfo(&from_socket, &chunked);
  socket_end.Close();
  sender.join();
  FUZZ_CHECK(SameDoorInfo(whole, chunked));
  return 0;
}
