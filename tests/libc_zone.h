// The C library's local time for a TZ setting: the reference the clock,
// zone file and TZ rule tests compare against.
#ifndef CALDEX_TESTS_LIBC_ZONE_H_
#define CALDEX_TESTS_LIBC_ZONE_H_

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/local_clock.h"

namespace caldex {

inline constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";
inline constexpr int64_t kYear1900 = -2208988800;
inline constexpr int64_t kYear2100 = 4102444800;

// The C library's answer for `tz` (nullptr: unset), as the reference.
class LibcZone {
 public:
  explicit LibcZone(const char* tz) {
    const char* old = getenv("TZ");
    if (old != nullptr) saved_ = std::string(old);
    if (tz == nullptr) {
      unsetenv("TZ");
    } else {
      setenv("TZ", tz, 1);
    }
    tzset();
  }
  ~LibcZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  LibcZone(const LibcZone&) = delete;
  LibcZone& operator=(const LibcZone&) = delete;

  static struct tm At(int64_t t) {
    const time_t instant = static_cast<time_t>(t);
    struct tm local = {};
    localtime_r(&instant, &local);
    return local;
  }
  // The first second after `low`, up to `high`, at which the C library's
  // offset is no longer `offset_at_low`.
  static int64_t ChangeBetween(int64_t low, int64_t high, long offset_at_low) {
    while (high - low > 1) {
      const int64_t middle = low + (high - low) / 2;
      if (At(middle).tm_gmtoff == offset_at_low) {
        low = middle;
      } else {
        high = middle;
      }
    }
    return high;
  }
  static std::string ClockAt(int64_t t) {
    const struct tm local = At(t);
    return std::string(FormatClockTime(local.tm_hour, local.tm_min).view());
  }

 private:
  std::optional<std::string> saved_;
};

inline bool ZoneExists(const std::string& name) {
  return std::filesystem::is_regular_file(std::string(kZoneDirectory) + "/" + name);
}

inline std::string ClockFromOffset(int64_t t, int32_t offset) {
  const int64_t local = t + offset;
  const int64_t of_day = ((local % 86400) + 86400) % 86400;
  return std::string(
      FormatClockTime(static_cast<int>(of_day / 3600), static_cast<int>(of_day % 3600 / 60))
          .view());
}

}  // namespace caldex

#endif  // CALDEX_TESTS_LIBC_ZONE_H_
