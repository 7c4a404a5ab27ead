// The local clock, read once per listed run for the caller's logoff time.
#ifndef CALDEX_UPDATER_LOCAL_CLOCK_H_
#define CALDEX_UPDATER_LOCAL_CLOCK_H_

#include "common/caller_entry.h"

namespace caldex {

// "HH:MM", 24-hour clock, two digits each.
TimeText FormatClockTime(int hour, int minute);

// The local time now, with TZ honoured.
TimeText LocalClockTime();

}  // namespace caldex

#endif  // CALDEX_UPDATER_LOCAL_CLOCK_H_
