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

#include <sys/types.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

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
  char* end = out + kCheckedConfigEntrySize - 1;
  char* at = out;
  for (char c : kCheckedConfigVariable) *at++ = c;
  *at++ = '=';
  at = std::to_chars(at, end, checked.device).ptr;
  *at++ = ':';
  at = std::to_chars(at, end, checked.inode).ptr;
  *at = '\0';
}

// Reads the variable's value; false when it is not two decimal numbers
// joined by a colon.
inline bool ParseCheckedConfig(std::string_view value, CheckedConfig* checked) {
  const char* const end = value.data() + value.size();
  const std::from_chars_result device = std::from_chars(value.data(), end, checked->device);
  if (device.ec != std::errc() || device.ptr == end || *device.ptr != ':') return false;
  const std::from_chars_result inode = std::from_chars(device.ptr + 1, end, checked->inode);
  return inode.ec == std::errc() && inode.ptr == end;
}

}  // namespace caldex

#endif  // CALDEX_COMMON_CHECKED_CONFIG_H_
