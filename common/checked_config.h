// The configuration file that caldex-watch checked before it started a run.
//
// The watcher starts a run only with a configuration file that belongs to
// its own user or to root and that nobody else can write. Between that check
// and caldex's own open of the path, someone who can write a directory on
// the way could put another file under the name. So the watcher hands the
// checked file's device and inode to the run in CALDEX_WATCH_CONFIG
// ("<device>:<inode>", both decimal), and caldex, finding the variable set,
// runs only when the file it opened is that one. Nobody else sets it.
#ifndef CALDEX_COMMON_CHECKED_CONFIG_H_
#define CALDEX_COMMON_CHECKED_CONFIG_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/decimal.h"
#include "common/slice.h"

namespace caldex {

constexpr std::string_view kCheckedConfigVariable = "CALDEX_WATCH_CONFIG";

struct CheckedConfig {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const CheckedConfig&) const = default;
};

// Room for "CALDEX_WATCH_CONFIG=" and two 20-digit numbers with the colon.
constexpr size_t kCheckedConfigEntrySize = kCheckedConfigVariable.size() + 1 + 20 + 1 + 20 + 1;

// Writes "CALDEX_WATCH_CONFIG=<device>:<inode>" and a NUL into `out`, which
// holds kCheckedConfigEntrySize bytes.
inline void FormatCheckedConfigEntry(const CheckedConfig& checked, char* out) {
  size_t used = 0;
  for (char c : kCheckedConfigVariable) out[used++] = c;
  out[used++] = '=';
  const auto append_number = [&](uint64_t value) {
    char digits[20];
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) out[used++] = digits[--count];
  };
  append_number(checked.device);
  out[used++] = ':';
  append_number(checked.inode);
  out[used] = '\0';
}

// Reads the variable's value; false when it is not two decimal numbers
// joined by a colon.
inline bool ParseCheckedConfig(std::string_view value, CheckedConfig* checked) {
  const size_t colon = value.find(':');
  return colon != std::string_view::npos &&
         ParseDecimal<uint64_t>(Slice(value, 0, colon), 0, UINT64_MAX, &checked->device) &&
         ParseDecimal<uint64_t>(Slice(value, colon + 1), 0, UINT64_MAX, &checked->inode);
}

}  // namespace caldex

#endif  // CALDEX_COMMON_CHECKED_CONFIG_H_
