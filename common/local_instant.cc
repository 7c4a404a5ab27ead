// The dated instants of the listings and of caldex-ibbs. Apart from
// local_clock.cc, so that caldex, which takes only the clock's time of day,
// links none of this and none of the C library's date formatting.
#include <time.h>

#include <cstdint>
#include <string_view>

#include "common/local_clock.h"

namespace caldex {

LocalInstant LocalInstantOf(int64_t seconds) {
  const struct tm local = LocalTimeAt(static_cast<time_t>(seconds));
  LocalInstant instant;
  instant.year = local.tm_year + 1900;
  instant.month = local.tm_mon + 1;
  instant.day = local.tm_mday;
  instant.hour = local.tm_hour;
  instant.minute = local.tm_min;
  instant.second = local.tm_sec;
  instant.utc_offset_seconds = UtcOffsetSeconds(local);
  // Only an abbreviation of letters, digits and signs is shown ("CET",
  // "+0530"); anything else gives way to the offset.
  const char* zone = ZoneAbbreviation(local);
  size_t length = 0;
  for (; zone[length] != '\0'; ++length) {
    const char c = zone[length];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '-';
    if (!plain || length + 1 >= sizeof(instant.zone)) {
      length = 0;
      break;
    }
    instant.zone[length] = c;
  }
  instant.zone[length] = '\0';
  return instant;
}

void PutLocalInstant(const LocalInstant& instant, BoundedText* out) {
  out->PutNumber(static_cast<uint64_t>(instant.year < 0 ? 0 : instant.year), 4);
  out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(instant.month), 2);
  out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(instant.day), 2);
  out->PutChar(' ');
  out->PutNumber(static_cast<uint64_t>(instant.hour), 2);
  out->PutChar(':');
  out->PutNumber(static_cast<uint64_t>(instant.minute), 2);
  out->PutChar(' ');
  if (instant.zone[0] != '\0') {
    out->Put(instant.zone);
    return;
  }
  const long offset = instant.utc_offset_seconds;
  const uint64_t magnitude = static_cast<uint64_t>(offset < 0 ? -offset : offset);
  out->Put(offset < 0 ? "UTC-" : "UTC+");
  out->PutNumber(magnitude / 3600, 2);
  out->PutChar(':');
  out->PutNumber(magnitude / 60 % 60, 2);
}

void PutIsoInstant(int64_t seconds, BoundedText* out) {
  const time_t instant = static_cast<time_t>(seconds);
  struct tm utc;
  char text[32];
  const size_t length = gmtime_r(&instant, &utc) != nullptr
                            ? strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc)
                            : 0;
  out->Put(std::string_view(text, length));
}

}  // namespace caldex
