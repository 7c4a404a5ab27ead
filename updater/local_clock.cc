#include "updater/local_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "common/file_ops.h"
#include "common/slice.h"
#include "updater/tz_rule.h"
#include "updater/zone_file.h"

namespace caldex {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerHour = 3600;
constexpr char kDefaultZoneFile[] = "/etc/localtime";
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo/";
constexpr size_t kZonePathCapacity = 1024;

int64_t FloorDivide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// Static rather than on the stack: only the pages a read fills are touched.
uint8_t zone_file[kZoneFileCapacity];

bool HasParentComponent(std::string_view name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      if (Slice(name, start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Reads the zone file into zone_file; stops as soon as the headers say all
// of it is there, so a normal file takes a single read.
bool ReadZoneFile(const char* path, size_t* size) {
  const int fd = openat(AT_FDCWD, path, O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  size_t used = 0;
  TzifStatus status = TzifStatus::kIncomplete;
  while (used < sizeof(zone_file) && status == TzifStatus::kIncomplete) {
    const ssize_t got = read(fd, zone_file + used, sizeof(zone_file) - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
    status = CheckTzif(zone_file, used);
  }
  close(fd);
  *size = used;
  return status == TzifStatus::kValid;
}

// The zone file a TZ value names, or false when it names none.
bool ZoneFilePath(const char* tz, char* path, size_t capacity) {
  const std::string_view name(tz);
  std::string_view directory;
  if (name.empty()) {
    directory = kDefaultZoneFile;
  } else if (name[0] != '/') {
    if (HasParentComponent(name)) return false;
    directory = kZoneDirectory;
  }
  if (directory.size() + name.size() >= capacity) return false;
  size_t used = 0;
  for (char c : directory) path[used++] = c;
  for (char c : name) path[used++] = c;
  path[used] = '\0';
  return true;
}

}  // namespace

bool LocalOffsetAt(int64_t unix_seconds, const char* tz, int32_t* utc_offset_seconds) {
  *utc_offset_seconds = 0;
  if (tz != nullptr && tz[0] == '\0') return true;  // set but empty: UTC
  const bool unset = tz == nullptr;
  const char* name = unset ? "" : tz;
  if (name[0] == ':') ++name;
  char path[kZonePathCapacity];
  size_t size = 0;
  if (ZoneFilePath(name, path, sizeof(path)) && ReadZoneFile(path, &size)) {
    return TzifOffsetAt(zone_file, size, unix_seconds, utc_offset_seconds);
  }
  // No default zone file: the machine keeps UTC.
  if (name[0] == '\0') return true;
  return PosixRuleOffsetAt(name, unix_seconds, utc_offset_seconds);
}

TimeText FormatClockTime(int hour, int minute) {
  const char text[5] = {static_cast<char>('0' + hour / 10 % 10), static_cast<char>('0' + hour % 10),
                        ':', static_cast<char>('0' + minute / 10 % 10),
                        static_cast<char>('0' + minute % 10)};
  return TimeText(std::string_view(text, sizeof(text)));
}

TimeText LocalClockTimeAt(int64_t unix_seconds, const char* tz) {
  int32_t offset = 0;
  (void)LocalOffsetAt(unix_seconds, tz, &offset);
  const int64_t local = unix_seconds + offset;
  const int64_t of_day = local - FloorDivide(local, kSecondsPerDay) * kSecondsPerDay;
  return FormatClockTime(static_cast<int>(of_day / kSecondsPerHour),
                         static_cast<int>(of_day % kSecondsPerHour / 60));
}

TimeText LocalClockTime() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalClockTimeAt(now.tv_sec, getenv("TZ"));
}

}  // namespace caldex
