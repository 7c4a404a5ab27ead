// The local clock, read once per listed run for the caller's logoff time.
//
// The C library's localtime reads the zone file through stdio and keeps what
// it parsed on the heap. The updater runs once per caller and allocates
// nothing, so it works out the local time itself: it takes the zone from TZ
// the way the C library does, reads the zone file (zone_file.h) into a fixed
// buffer, or reads TZ as a POSIX TZ rule (tz_rule.h).
//
// Where the zone comes from:
//   TZ unset             /etc/localtime; UTC when that file is missing
//   TZ empty             UTC
//   ":path" or "path"    the zone file at path when it starts with "/",
//                        otherwise /usr/share/zoneinfo/path (names with a
//                        ".." component are refused); when there is no such
//                        file, the text is read as a POSIX TZ rule such as
//                        "EST5EDT,M3.2.0,M11.1.0", "UTC0" or "JST-9"
// A zone that can be neither read nor parsed gives UTC.
#ifndef CALDEX_UPDATER_LOCAL_CLOCK_H_
#define CALDEX_UPDATER_LOCAL_CLOCK_H_

#include <cstdint>

#include "common/caller_entry.h"

namespace caldex {

// "HH:MM", 24-hour clock, two digits each.
TimeText FormatClockTime(int hour, int minute);

// The local time now, with TZ honoured.
TimeText LocalClockTime();

// The local time of `unix_seconds` in the zone that `tz` (the value of TZ,
// nullptr when unset) names.
TimeText LocalClockTimeAt(int64_t unix_seconds, const char* tz);

// Sets *utc_offset_seconds to local time minus UTC (east positive, leap
// seconds of a "right/" zone included) at `unix_seconds` for the zone that
// `tz` names. False when the zone could be neither read nor parsed; the
// offset is then 0, that is UTC.
bool LocalOffsetAt(int64_t unix_seconds, const char* tz, int32_t* utc_offset_seconds);

}  // namespace caldex

#endif  // CALDEX_UPDATER_LOCAL_CLOCK_H_
