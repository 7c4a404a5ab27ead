// The local clock: read once per listed run for the caller's logoff time,
// and the instants the listings and the network's messages show.
#ifndef CALDEX_COMMON_LOCAL_CLOCK_H_
#define CALDEX_COMMON_LOCAL_CLOCK_H_

#include <time.h>

#include <cstdint>

#include "common/bounded_text.h"
#include "common/counted_string.h"

namespace caldex {

// "HH:MM", 24-hour clock, two digits each.
CountedString<5> FormatClockTime(int hour, int minute);

// The local time now, in the zone TZ names, read the way glibc reads TZ: a
// value that names a zone file (TZ=EST5EDT, TZ=Europe/Berlin) means that
// file, and only a value naming none is a POSIX rule.
CountedString<5> LocalClockTime();

// The local time at `instant`, in the zone TZ names, TZ read as
// LocalClockTime reads it.
struct tm LocalTimeAt(time_t instant);

// The offset east of UTC of a time from LocalTimeAt, in seconds, and the
// zone's abbreviation then ("CET"; empty when it has none).
long UtcOffsetSeconds(const struct tm& local);
const char* ZoneAbbreviation(const struct tm& local);

// On Windows, whose C run-time reads TZ only as a rule of the form
// "CET-1CEST" and would take a zone file's name ("Europe/Berlin") for UTC,
// a TZ of another form is set aside for the system's time zone: after a
// LocalTimeAt, the value set aside, which the program says in one line
// (kTzSetAside); otherwise, and elsewhere, nullptr.
const char* SetAsideTz();

// An instant as the host's local clock shows it, TZ honoured.
struct LocalInstant {
  int year = 1970;
  int month = 1;  // 1 to 12
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  long utc_offset_seconds = 0;
  char zone[16] = {};  // the zone's abbreviation ("CET"), or empty when it has none to show
};
LocalInstant LocalInstantOf(int64_t seconds);

// "2026-12-22 15:03 CET": the date, the time to the minute and the zone's
// abbreviation, or its offset from UTC ("UTC+05:30") when it has none.
void PutLocalInstant(const LocalInstant& instant, BoundedText* out);

// An instant in ISO 8601 form in UTC, "2026-12-22T14:03:09Z".
void PutIsoInstant(int64_t seconds, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_COMMON_LOCAL_CLOCK_H_
