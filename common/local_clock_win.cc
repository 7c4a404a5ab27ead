// The local time on Windows: the C run-time's, which reads TZ in the form
// "TZN[+|-]hh[:mm[:ss]][DZN]" and otherwise takes the system's time zone.
#include <time.h>

#include "common/local_clock.h"

namespace caldex {

struct tm LocalTimeAt(time_t instant) {
  struct tm local = {};
  _tzset();
  localtime_s(&local, &instant);
  return local;
}

long UtcOffsetSeconds(const struct tm& local) {
  // _timezone is the offset west of UTC; in daylight time _dstbias (negative)
  // is added to it.
  return -(_timezone + (local.tm_isdst > 0 ? _dstbias : 0));
}

const char* ZoneAbbreviation(const struct tm& local) {
  const char* name = _tzname[local.tm_isdst > 0 ? 1 : 0];
  return name != nullptr ? name : "";
}

}  // namespace caldex
