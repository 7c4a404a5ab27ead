// The watcher's deadlines and retries, on the clock that system time changes
// do not move.
#ifndef CALDEX_WATCHER_MONOTONIC_CLOCK_H_
#define CALDEX_WATCHER_MONOTONIC_CLOCK_H_

#include <time.h>

namespace caldex {

inline timespec Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

inline long MillisecondsBetween(const timespec& from, const timespec& to) {
  // time_t is wider than long on Windows; the watcher's spans fit a long.
  return static_cast<long>((to.tv_sec - from.tv_sec) * 1000L +
                           (to.tv_nsec - from.tv_nsec) / 1000000L);
}

}  // namespace caldex

#endif  // CALDEX_WATCHER_MONOTONIC_CLOCK_H_
