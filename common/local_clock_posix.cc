// The local time on Linux: TZ read as glibc reads it, also under musl.
#include "common/local_clock.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cstddef>
#include <string_view>

namespace caldex {
namespace {

constexpr char kZoneFileTzPrefix[] = "TZ=:";
constexpr size_t kTzEntryCapacity = 256;

// Static because putenv keeps this very array in the environment.
char zone_file_tz[kTzEntryCapacity];

// Puts TZ=:<tz> into the environment: a leading ':' makes musl read the zone
// file that `tz` names. Without it musl reads a value such as EST5EDT as a
// bare POSIX rule, which has no dates and so keeps daylight time all year,
// where glibc reads the zone file EST5EDT.
bool PutZoneFileTz(std::string_view tz) {
  constexpr size_t prefix_size = sizeof(kZoneFileTzPrefix) - 1;
  if (prefix_size + tz.size() >= sizeof(zone_file_tz)) return false;
  memcpy(zone_file_tz, kZoneFileTzPrefix, prefix_size);
  memcpy(zone_file_tz + prefix_size, tz.data(), tz.size());
  zone_file_tz[prefix_size + tz.size()] = '\0';
  return putenv(zone_file_tz) == 0;
}

// Takes the ':' out of the entry PutZoneFileTz made, so that TZ is again the
// value as it was given. The C library notices the change by comparing the
// text, not the pointer.
void RestoreGivenTz() {
  constexpr size_t colon = sizeof(kZoneFileTzPrefix) - 2;
  memmove(zone_file_tz + colon, zone_file_tz + colon + 1, strlen(zone_file_tz + colon + 1) + 1);
}

// Without a zone file of the name, musl falls back to UTC and calls it so.
// A zone file that is itself UTC reads the same either way.
bool IsUtcFallback(const struct tm& local) {
  return local.tm_gmtoff == 0 && local.tm_zone != nullptr && strcmp(local.tm_zone, "UTC") == 0;
}

// localtime_r need not read TZ again on its own; tzset makes it.
struct tm LocalTime(time_t instant) {
  struct tm local = {};
  tzset();
  localtime_r(&instant, &local);
  return local;
}

}  // namespace

struct tm LocalTimeAt(time_t instant) {
  // glibc tries the zone file of the name first and reads the value as a
  // POSIX rule only when there is none; musl needs the ':' to do the first.
  // Unset, empty or ':'-led values mean the same to both.
  // A second call finds TZ in zone_file_tz itself, so the value is copied
  // out before that array is written again.
  const char* given = getenv("TZ");
  char tz[kTzEntryCapacity] = {};
  if (given != nullptr) {
    const size_t length = strnlen(given, sizeof(tz) - 1);
    memcpy(tz, given, length);
  }
  if (tz[0] != '\0' && tz[0] != ':' && PutZoneFileTz(tz)) {
    const struct tm local = LocalTime(instant);
    if (!IsUtcFallback(local)) return local;
    RestoreGivenTz();
  }
  return LocalTime(instant);
}

long UtcOffsetSeconds(const struct tm& local) {
  return local.tm_gmtoff;
}

const char* ZoneAbbreviation(const struct tm& local) {
  return local.tm_zone != nullptr ? local.tm_zone : "";
}

const char* SetAsideTz() {
  return nullptr;
}

}  // namespace caldex
