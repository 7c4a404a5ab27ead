#include "updater/local_clock.h"

#include <time.h>

#include <string_view>

namespace caldex {

TimeText FormatClockTime(int hour, int minute) {
  const char text[5] = {static_cast<char>('0' + hour / 10 % 10), static_cast<char>('0' + hour % 10),
                        ':', static_cast<char>('0' + minute / 10 % 10),
                        static_cast<char>('0' + minute % 10)};
  return TimeText(std::string_view(text, sizeof(text)));
}

TimeText LocalClockTime() {
  const time_t now = time(nullptr);
  struct tm local = {};
  localtime_r(&now, &local);
  return FormatClockTime(local.tm_hour, local.tm_min);
}

}  // namespace caldex
