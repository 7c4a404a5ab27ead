// The local time on Windows: the C run-time's, which reads TZ in the form
// "TZN[+|-]hh[:mm[:ss]][DZN]" and otherwise takes the system's time zone.
#include <stdlib.h>
#include <time.h>

#include <cstddef>

#include "common/local_clock.h"

namespace caldex {
namespace {

// The zone names of the TZ rule ("EST5EDT": EST, EDT), which the local time
// shows. The C run-time keeps only their first letters.
char standard_name[16];
char daylight_name[16];

bool IsNameLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Copies the name at `text` ("EST" or the quoted "<+0530>") and returns
// what follows it.
const char* TakeZoneName(const char* text, char* name) {
  size_t length = 0;
  if (*text == '<') {
    const char* end = text + 1;
    while (*end != '\0' && *end != '>') ++end;
    if (*end != '>') return text;
    for (const char* c = text + 1; c < end && length + 1 < sizeof(standard_name); ++c) {
      name[length++] = *c;
    }
    name[length] = '\0';
    return end + 1;
  }
  while (IsNameLetter(text[length]) && length + 1 < sizeof(standard_name)) {
    name[length] = text[length];
    ++length;
  }
  name[length] = '\0';
  return text + length;
}

void ReadZoneNames() {
  standard_name[0] = '\0';
  daylight_name[0] = '\0';
  const char* tz = getenv("TZ");
  if (tz == nullptr) return;
  const char* rest = TakeZoneName(tz, standard_name);
  while (*rest == '+' || *rest == '-' || *rest == ':' || (*rest >= '0' && *rest <= '9')) ++rest;
  TakeZoneName(rest, daylight_name);
}

}  // namespace

struct tm LocalTimeAt(time_t instant) {
  struct tm local = {};
  _tzset();
  ReadZoneNames();
  localtime_s(&local, &instant);
  return local;
}

long UtcOffsetSeconds(const struct tm& local) {
  // _timezone is the offset west of UTC; in daylight time _dstbias (negative)
  // is added to it.
  return -(_timezone + (local.tm_isdst > 0 ? _dstbias : 0));
}

const char* ZoneAbbreviation(const struct tm& local) {
  // Without TZ the system's zone has only long names ("W. Europe Standard
  // Time"), and none is shown.
  return local.tm_isdst > 0 ? daylight_name : standard_name;
}

}  // namespace caldex
