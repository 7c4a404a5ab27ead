#include "common/local_clock.h"

#include <time.h>

#include <cstdint>
#include <string_view>

namespace caldex {

CountedString<5> FormatClockTime(int hour, int minute) {
  const char text[5] = {static_cast<char>('0' + hour / 10 % 10), static_cast<char>('0' + hour % 10),
                        ':', static_cast<char>('0' + minute / 10 % 10),
                        static_cast<char>('0' + minute % 10)};
  return CountedString<5>(std::string_view(text, sizeof(text)));
}

CountedString<5> LocalClockTime() {
  const struct tm local = LocalTimeAt(time(nullptr));
  return FormatClockTime(local.tm_hour, local.tm_min);
}

}  // namespace caldex
