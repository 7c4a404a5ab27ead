// The zone file reader and the POSIX TZ rule reader on arbitrary bytes: the
// first 8 bytes are the instant (little-endian), the rest is read both as a
// zone file and as a rule. Neither may crash or read out of bounds, and an
// offset a rule gives stays within a day and a few hours of UTC.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "updater/tz_rule.h"
#include "updater/zone_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t instant = 0;
  for (int i = 7; i >= 0; --i) instant = (instant << 8) | data[i];
  const int64_t seconds = static_cast<int64_t>(instant);
  const uint8_t* rest = data + 8;
  const size_t rest_size = size - 8;

  int32_t offset = 0;
  (void)caldex::CheckTzif(rest, rest_size);
  (void)caldex::TzifOffsetAt(rest, rest_size, seconds, &offset);

  const std::string_view rule(reinterpret_cast<const char*>(rest), rest_size);
  if (caldex::PosixRuleOffsetAt(rule, seconds, &offset)) {
    constexpr int32_t kLimit = 26 * 3600;
    FUZZ_CHECK(offset >= -kLimit && offset <= kLimit);
  }
  return 0;
}
