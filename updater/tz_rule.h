// POSIX TZ rules: a zone given as text in TZ, or in a zone file's footer.
//
//   std offset [dst [offset] [,start[/time],end[/time]]]
//
//   "EST5EDT,M3.2.0,M11.1.0"   EST 5 hours west of UTC; EDT an hour ahead
//                              of it from the second Sunday of March to
//                              the first Sunday of November, at 02:00
//   "JST-9", "<+0545>-5:45"    fixed offsets, east of UTC written negative
//
// std and dst are three or more letters, or "<...>" holding letters,
// digits, "+" and "-". An offset is [+|-]hh[:mm[:ss]] west of UTC, hours
// at most 24; dst defaults to an hour ahead of std. A date is
//   Jn       day 1 to 365, never counting 29 February
//   n        day 0 to 365, counting it
//   Mm.w.d   weekday d (0 Sunday) of week w (1 to 5, 5 the last) of month m
// and /time its local time of day, [+|-]hh[:mm[:ss]] with hours at most 167,
// 02:00 when left out. Daylight time without dates takes the United States'
// rules since 2007, as the C library does.
#ifndef CALDEX_UPDATER_TZ_RULE_H_
#define CALDEX_UPDATER_TZ_RULE_H_

#include <cstdint>
#include <string_view>

namespace caldex {

// Sets *utc_offset_seconds to local time minus UTC (east positive) at
// `unix_seconds` under `rule`. False when the rule does not parse.
bool PosixRuleOffsetAt(std::string_view rule, int64_t unix_seconds, int32_t* utc_offset_seconds);

}  // namespace caldex

#endif  // CALDEX_UPDATER_TZ_RULE_H_
