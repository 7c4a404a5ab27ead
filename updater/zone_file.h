// TZif zone files (versions 1 to 4), as installed under /usr/share/zoneinfo.
//
// A file is a version 1 part with 32-bit times; versions 2 and later follow
// it with the same part again with 64-bit times and a footer:
//
//   version 1 part:   header, data block (times 4 bytes)
//   version 2+ part:  header, data block (times 8 bytes)
//   footer:           "\n" POSIX TZ rule "\n"
//
// header (44 bytes, counts big-endian):
//    0  magic "TZif"
//    4  version: '\0' (1), '2', '3' or '4'
//    5  15 unused bytes
//   20  UT indicator count        32  transition count
//   24  standard indicator count  36  local time type count (1 to 256)
//   28  leap second count         40  abbreviation bytes (1 or more)
//
// data block, in this order:
//   transition times     transition count x time (signed)
//   transition types     transition count x 1, an index into the types
//   local time types     type count x 6: UT offset (4, signed, seconds
//                        east), daylight flag (1), abbreviation index (1)
//   abbreviations        abbreviation bytes, NUL-terminated names
//   leap seconds         leap count x (time, then correction (4, signed))
//   standard indicators  standard indicator count x 1
//   UT indicators        UT indicator count x 1
// The indicator counts are 0 or the type count.
//
// The footer's rule gives the offset after the last transition; version 3
// lets its times of day run from -167 to 167 hours, which tz_rule accepts
// in any rule. All numbers are decoded big-endian by shifts.
#ifndef CALDEX_UPDATER_ZONE_FILE_H_
#define CALDEX_UPDATER_ZONE_FILE_H_

#include <cstddef>
#include <cstdint>

namespace caldex {

// The largest zone files are a few kilobytes; anything this size is no zone.
constexpr size_t kZoneFileCapacity = size_t{64} * 1024;

enum class TzifStatus { kValid, kIncomplete, kInvalid };

// Whether `data` holds a complete, consistent zone file (kValid), the start
// of one that more bytes may complete (kIncomplete), or neither (kInvalid).
TzifStatus CheckTzif(const uint8_t* data, size_t size);

// Sets *utc_offset_seconds to local time minus UTC (east positive, leap
// seconds of a "right/" zone included) at `unix_seconds` for the zone file
// contents in memory. False when the bytes are no complete, consistent TZif
// data.
bool TzifOffsetAt(const uint8_t* data, size_t size, int64_t unix_seconds,
                  int32_t* utc_offset_seconds);

}  // namespace caldex

#endif  // CALDEX_UPDATER_ZONE_FILE_H_
