// CALDEX.COM's request reader over any bytes, and the reply writer over any
// run output. A request it accepts is written again from its parts byte for
// byte (the sequence's digits in capitals); a refusal names its reason. A
// reply fits what CALDEX.COM reads, its LENGTH counts its text, and the
// text holds only printable bytes in lines ending in CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "watcher/snapshot_request.h"

namespace {

// The request's bytes from its parts, as CALDEX.COM writes them.
size_t WriteRequest(const caldex::SnapshotRequest& request, char* out, size_t capacity) {
  const caldex::DosTimestamp& t = request.time;
  const int head = std::snprintf(
      out, capacity,
      "CALDEX REQUEST 1\r\nSEQUENCE %08X\r\nTIME %04u-%02u-%02u %02u:%02u:%02u.%02u\r\n"
      "DIRECTORY %s\r\nARGUMENT %s\r\nDROP %zu\r\n",
      static_cast<unsigned>(request.sequence), t.year, t.month, t.day, t.hour, t.minute, t.second,
      t.hundredths, request.directory, request.argument, request.drop_length);
  FUZZ_CHECK(head > 0 && static_cast<size_t>(head) + request.drop_length + 5 <= capacity);
  size_t at = static_cast<size_t>(head);
  for (size_t i = 0; i < request.drop_length; ++i) out[at++] = request.drop[i];
  for (char c : std::string_view("END\r\n")) out[at++] = c;
  return at;
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::SnapshotRequest request;
  static char written[caldex::kMaxSnapshotRequestBytes + 512];
  const auto* bytes = reinterpret_cast<const char*>(data);
  request = caldex::SnapshotRequest();
  const caldex::SnapshotParse parse = caldex::ParseSnapshotRequest(bytes, size, &request);
  FUZZ_CHECK((parse.verdict == caldex::SnapshotVerdict::kMalformed) == !parse.reason.empty());
  if (parse.verdict != caldex::SnapshotVerdict::kMalformed) {
    FUZZ_CHECK(size <= caldex::kMaxSnapshotRequestBytes);
  }
  if (parse.verdict == caldex::SnapshotVerdict::kComplete) {
    FUZZ_CHECK(request.argument_length > 0);
    FUZZ_CHECK(request.argument[request.argument_length] == '\0');
    FUZZ_CHECK(request.directory[request.directory_length] == '\0');
    for (char c : request.argument_view()) {
      FUZZ_CHECK(static_cast<unsigned char>(c) > ' ' && c != 0x7f);
    }
    const size_t length = WriteRequest(request, written, sizeof(written));
    FUZZ_CHECK(length == size);
    for (size_t i = 0; i < size; ++i) {
      const bool in_sequence = i >= 27 && i < 35;
      FUZZ_CHECK(written[i] == (in_sequence ? Upper(bytes[i]) : bytes[i]));
    }
  }

  static char reply[caldex::kMaxSnapshotReplyBytes];
  const size_t reply_size =
      caldex::FormatSnapshotReply(0x5A00D503, std::string_view(bytes, size), reply, sizeof(reply));
  FUZZ_CHECK(reply_size > 0 && reply_size <= caldex::kMaxSnapshotReplyBytes);
  const std::string_view text(reply, reply_size);
  constexpr std::string_view kHead = "CALDEX REPLY 1\r\nSEQUENCE 5A00D503\r\nLENGTH ";
  FUZZ_CHECK(text.substr(0, kHead.size()) == kHead);
  size_t at = kHead.size();
  size_t counted = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    counted = counted * 10 + static_cast<size_t>(text[at++] - '0');
  }
  FUZZ_CHECK(text.substr(at, 2) == "\r\n");
  at += 2;
  FUZZ_CHECK(at + counted + 5 == text.size());
  FUZZ_CHECK(text.substr(at + counted) == "END\r\n");
  const std::string_view lines = text.substr(at, counted);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto c = static_cast<unsigned char>(lines[i]);
    if (c == '\r') {
      FUZZ_CHECK(i + 1 < lines.size() && lines[i + 1] == '\n');
    } else if (c == '\n') {
      FUZZ_CHECK(i > 0 && lines[i - 1] == '\r');
    } else {
      FUZZ_CHECK(c >= 32 && c != 127);
    }
  }
  FUZZ_CHECK(lines.empty() || lines.back() == '\n');
  return 0;
}
