// The local time on Windows: the C run-time's, which reads TZ in the form
// "TZN[+|-]hh[:mm[:ss]][DZN]" and otherwise takes the system's time zone.
// A TZ of another form is set aside first, since the run-time would read
// "Europe/Berlin" as a zone "Eur" at UTC.
#include <stdlib.h>
#include <string.h>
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

// The value of TZ set aside, and whether TZ has been looked at.
char set_aside_tz[256];
bool tz_checked = false;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// True for a TZ the run-time reads as meant: a name of three letters or
// more, an offset of one or two digits (with a sign, minutes and seconds if
// given), then nothing or a daylight name; the rule after that name
// (",M3.5.0,M10.5.0/3") the run-time passes over. UTC and GMT need no offset.
bool IsRuntimeTzRule(const char* tz) {
  size_t at = 0;
  while (IsNameLetter(tz[at])) ++at;
  if (at < 3) return false;
  if (tz[at] == '\0') return strcmp(tz, "UTC") == 0 || strcmp(tz, "GMT") == 0;
  if (tz[at] == '+' || tz[at] == '-') ++at;
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && tz[at] != ':') break;
    if (part > 0) ++at;
    if (!IsDigit(tz[at])) return false;
    ++at;
    if (IsDigit(tz[at])) ++at;
  }
  if (tz[at] == '\0') return true;
  size_t name = 0;
  while (IsNameLetter(tz[at + name])) ++name;
  return name >= 3;
}

// Sets a TZ the run-time cannot read aside, once: without TZ it takes the
// system's time zone.
void SetAsideUnreadableTz() {
  if (tz_checked) return;
  tz_checked = true;
  const char* tz = getenv("TZ");
  if (tz == nullptr || tz[0] == '\0' || IsRuntimeTzRule(tz)) return;
  const size_t length = strnlen(tz, sizeof(set_aside_tz) - 1);
  memcpy(set_aside_tz, tz, length);
  set_aside_tz[length] = '\0';
  _putenv("TZ=");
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
  SetAsideUnreadableTz();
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
  // Time"), and none is shown; a zone at UTC's own time is called UTC, as on
  // Linux.
  const char* name = local.tm_isdst > 0 ? daylight_name : standard_name;
  if (name[0] == '\0' && UtcOffsetSeconds(local) == 0) return "UTC";
  return name;
}

const char* SetAsideTz() {
  return set_aside_tz[0] != '\0' ? set_aside_tz : nullptr;
}

}  // namespace caldex
