#include "updater/local_clock.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "common/file_ops.h"
#include "common/slice.h"

namespace caldex {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerHour = 3600;
constexpr char kDefaultZoneFile[] = "/etc/localtime";
constexpr char kZoneDirectory[] = "/usr/share/zoneinfo/";
constexpr size_t kZonePathCapacity = 1024;
// The largest zone files are a few kilobytes; anything this size is no zone.
constexpr size_t kZoneFileCapacity = size_t{64} * 1024;

int64_t FloorDivide(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

bool IsLeapYear(int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  const int64_t shifted_year = month <= 2 ? year - 1 : year;
  const int64_t era = FloorDivide(shifted_year, 400);
  const int64_t year_of_era = shifted_year - era * 400;
  const int64_t month_from_march = month > 2 ? month - 3 : month + 9;
  const int64_t day_of_year = (153 * month_from_march + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

// The Gregorian year that contains the given day counted from 1970-01-01.
int64_t YearOfDay(int64_t days) {
  const int64_t shifted = days + 719468;
  const int64_t era = FloorDivide(shifted, 146097);
  const int64_t day_of_era = shifted - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  return year_of_era + era * 400 + (month_from_march >= 10 ? 1 : 0);
}

// --- POSIX TZ rules, such as "EST5EDT,M3.2.0,M11.1.0" ----------------------

struct RuleDate {
  enum class Kind { kJulianNoLeap, kZeroBased, kMonthWeekDay };
  Kind kind = Kind::kMonthWeekDay;
  int day = 0;                            // Jn: 1-365; n: 0-365; Mm.w.d: weekday 0-6, Sunday first
  int week = 0;                           // Mm.w.d: 1-5, 5 meaning the last
  int month = 0;                          // Mm.w.d: 1-12
  int32_t seconds = 2 * kSecondsPerHour;  // local time of day of the change
};

struct PosixRule {
  int32_t standard_offset = 0;  // seconds east of UTC
  bool has_daylight = false;
  int32_t daylight_offset = 0;
  RuleDate daylight_start;
  RuleDate daylight_end;
};

class RuleCursor {
 public:
  explicit RuleCursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return at_ == text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  bool Take(char c) {
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  void Skip() { ++at_; }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A zone abbreviation: three or more letters, or "<...>" holding letters,
// digits, "+" and "-".
bool ParseZoneName(RuleCursor* cursor) {
  int length = 0;
  if (cursor->Take('<')) {
    while (IsAsciiAlpha(cursor->Peek()) || IsDigit(cursor->Peek()) || cursor->Peek() == '+' ||
           cursor->Peek() == '-') {
      cursor->Skip();
      ++length;
    }
    return cursor->Take('>') && length >= 3;
  }
  while (IsAsciiAlpha(cursor->Peek())) {
    cursor->Skip();
    ++length;
  }
  return length >= 3;
}

bool ParseNumber(RuleCursor* cursor, int max, int* value) {
  if (!IsDigit(cursor->Peek())) return false;
  int number = 0;
  while (IsDigit(cursor->Peek())) {
    number = number * 10 + (cursor->Peek() - '0');
    if (number > max) return false;
    cursor->Skip();
  }
  *value = number;
  return true;
}

// hh[:mm[:ss]], hours at most max_hours; an optional sign in front.
bool ParseSignedTime(RuleCursor* cursor, int max_hours, int32_t* seconds) {
  const bool negative = cursor->Take('-');
  if (!negative) cursor->Take('+');
  int hours = 0;
  int minutes = 0;
  int secs = 0;
  if (!ParseNumber(cursor, max_hours, &hours)) return false;
  if (cursor->Take(':')) {
    if (!ParseNumber(cursor, 59, &minutes)) return false;
    if (cursor->Take(':') && !ParseNumber(cursor, 59, &secs)) return false;
  }
  const int32_t total = hours * kSecondsPerHour + minutes * 60 + secs;
  *seconds = negative ? -total : total;
  return true;
}

// A UTC offset as TZ writes it: hours west of Greenwich. Returns seconds east.
bool ParseOffset(RuleCursor* cursor, int32_t* seconds_east) {
  int32_t west = 0;
  if (!ParseSignedTime(cursor, 24, &west)) return false;
  *seconds_east = -west;
  return true;
}

bool ParseRuleDate(RuleCursor* cursor, RuleDate* date) {
  if (cursor->Take('J')) {
    date->kind = RuleDate::Kind::kJulianNoLeap;
    if (!ParseNumber(cursor, 365, &date->day) || date->day < 1) return false;
  } else if (cursor->Take('M')) {
    date->kind = RuleDate::Kind::kMonthWeekDay;
    if (!ParseNumber(cursor, 12, &date->month) || date->month < 1 || !cursor->Take('.') ||
        !ParseNumber(cursor, 5, &date->week) || date->week < 1 || !cursor->Take('.') ||
        !ParseNumber(cursor, 6, &date->day)) {
      return false;
    }
  } else {
    date->kind = RuleDate::Kind::kZeroBased;
    if (!ParseNumber(cursor, 365, &date->day)) return false;
  }
  date->seconds = 2 * kSecondsPerHour;
  // Zone files of version 3 and later allow -167 to 167 hours here.
  return !cursor->Take('/') || ParseSignedTime(cursor, 167, &date->seconds);
}

bool ParsePosixRule(std::string_view text, PosixRule* rule) {
  RuleCursor cursor(text);
  *rule = PosixRule();
  if (!ParseZoneName(&cursor) || !ParseOffset(&cursor, &rule->standard_offset)) return false;
  if (cursor.AtEnd()) return true;
  if (!ParseZoneName(&cursor)) return false;
  rule->has_daylight = true;
  rule->daylight_offset = rule->standard_offset + kSecondsPerHour;
  if (!cursor.AtEnd() && cursor.Peek() != ',' && !ParseOffset(&cursor, &rule->daylight_offset)) {
    return false;
  }
  if (cursor.AtEnd()) {
    // Daylight time without dates: the United States' rules since 2007, as
    // the C library assumes.
    rule->daylight_start.month = 3;
    rule->daylight_start.week = 2;
    rule->daylight_end.month = 11;
    rule->daylight_end.week = 1;
    return true;
  }
  return cursor.Take(',') && ParseRuleDate(&cursor, &rule->daylight_start) && cursor.Take(',') &&
         ParseRuleDate(&cursor, &rule->daylight_end) && cursor.AtEnd();
}

// The UTC instant of a change in `year`, whose time of day is given in the
// local time in force before it (`offset_before`, seconds east).
int64_t ChangeInstant(const RuleDate& date, int64_t year, int32_t offset_before) {
  int64_t day = DaysFromCivil(year, 1, 1);
  switch (date.kind) {
    case RuleDate::Kind::kJulianNoLeap:
      // Day 60 is always 1 March: 29 February is never counted.
      day += date.day - 1 + (date.day >= 60 && IsLeapYear(year) ? 1 : 0);
      break;
    case RuleDate::Kind::kZeroBased:
      day += date.day;
      break;
    case RuleDate::Kind::kMonthWeekDay: {
      const int64_t first = DaysFromCivil(year, date.month, 1);
      // 1970-01-01 was a Thursday, weekday 4.
      const int first_weekday = static_cast<int>(first + 4 - FloorDivide(first + 4, 7) * 7);
      int offset_in_month = date.day - first_weekday;
      if (offset_in_month < 0) offset_in_month += 7;
      for (int week = 1; week < date.week; ++week) {
        if (offset_in_month + 7 >= DaysInMonth(year, date.month)) break;
        offset_in_month += 7;
      }
      day = first + offset_in_month;
      break;
    }
  }
  return day * kSecondsPerDay + date.seconds - offset_before;
}

int32_t PosixRuleOffset(const PosixRule& rule, int64_t unix_seconds) {
  if (!rule.has_daylight) return rule.standard_offset;
  // The changes of the UTC year of the instant, as the C library takes them.
  const int64_t year = YearOfDay(FloorDivide(unix_seconds, kSecondsPerDay));
  const int64_t start = ChangeInstant(rule.daylight_start, year, rule.standard_offset);
  const int64_t end = ChangeInstant(rule.daylight_end, year, rule.daylight_offset);
  // South of the equator daylight time spans the turn of the year.
  const bool daylight = start > end ? (unix_seconds < end || unix_seconds >= start)
                                    : (unix_seconds >= start && unix_seconds < end);
  return daylight ? rule.daylight_offset : rule.standard_offset;
}

// --- TZif zone files -------------------------------------------------------

uint32_t DecodeBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

int64_t DecodeBigEndian64(const uint8_t* p) {
  const uint64_t high = DecodeBigEndian32(p);
  const uint64_t low = DecodeBigEndian32(p + 4);
  return static_cast<int64_t>((high << 32) | low);
}

int32_t DecodeSigned32(const uint8_t* p) {
  return static_cast<int32_t>(DecodeBigEndian32(p));
}

constexpr size_t kTzifHeaderSize = 44;
constexpr size_t kTypeRecordSize = 6;  // UT offset (4), DST flag (1), name index (1)

// One header and the data block it describes.
struct TzifBlock {
  size_t time_size = 4;  // 4 in the version 1 block, 8 in the later one
  uint32_t utc_indicator_count = 0;
  uint32_t standard_indicator_count = 0;
  uint32_t leap_count = 0;
  uint32_t transition_count = 0;
  uint32_t type_count = 0;
  uint32_t name_bytes = 0;
  const uint8_t* transitions = nullptr;
  const uint8_t* transition_types = nullptr;
  const uint8_t* types = nullptr;
  const uint8_t* leaps = nullptr;
  size_t size = 0;  // header and data

  int64_t TransitionAt(size_t i) const {
    const uint8_t* p = transitions + i * time_size;
    return time_size == 8 ? DecodeBigEndian64(p) : DecodeSigned32(p);
  }
  int32_t TypeOffset(size_t type) const { return DecodeSigned32(types + type * kTypeRecordSize); }
  bool TypeIsDaylight(size_t type) const { return types[type * kTypeRecordSize + 4] != 0; }
  int64_t LeapAt(size_t i) const {
    const uint8_t* p = leaps + i * (time_size + 4);
    return time_size == 8 ? DecodeBigEndian64(p) : DecodeSigned32(p);
  }
  int32_t LeapCorrection(size_t i) const {
    return DecodeSigned32(leaps + i * (time_size + 4) + time_size);
  }
};

enum class TzifStatus { kValid, kIncomplete, kInvalid };

// Decodes the header at `data` (with `available` bytes from there on) and
// checks that its data block is there and consistent.
TzifStatus DecodeTzifBlock(const uint8_t* data, size_t available, size_t time_size,
                           TzifBlock* block) {
  if (available < kTzifHeaderSize) return TzifStatus::kIncomplete;
  if (memcmp(data, "TZif", 4) != 0) return TzifStatus::kInvalid;
  *block = TzifBlock();
  block->time_size = time_size;
  block->utc_indicator_count = DecodeBigEndian32(data + 20);
  block->standard_indicator_count = DecodeBigEndian32(data + 24);
  block->leap_count = DecodeBigEndian32(data + 28);
  block->transition_count = DecodeBigEndian32(data + 32);
  block->type_count = DecodeBigEndian32(data + 36);
  block->name_bytes = DecodeBigEndian32(data + 40);
  const uint32_t counts[] = {block->utc_indicator_count, block->standard_indicator_count,
                             block->leap_count,          block->transition_count,
                             block->type_count,          block->name_bytes};
  // Counts this large cannot fit the buffer; checking them first keeps the
  // sizes below from overflowing.
  for (uint32_t count : counts) {
    if (count > kZoneFileCapacity) return TzifStatus::kInvalid;
  }
  if (block->type_count == 0 || block->type_count > 256 || block->name_bytes == 0 ||
      (block->utc_indicator_count != 0 && block->utc_indicator_count != block->type_count) ||
      (block->standard_indicator_count != 0 &&
       block->standard_indicator_count != block->type_count)) {
    return TzifStatus::kInvalid;
  }
  size_t at = kTzifHeaderSize;
  block->transitions = data + at;
  at += block->transition_count * time_size;
  block->transition_types = data + at;
  at += block->transition_count;
  block->types = data + at;
  at += block->type_count * kTypeRecordSize;
  at += block->name_bytes;
  block->leaps = data + at;
  at += block->leap_count * (time_size + 4);
  at += block->standard_indicator_count + block->utc_indicator_count;
  block->size = at;
  if (available < at) return TzifStatus::kIncomplete;
  for (size_t i = 0; i < block->transition_count; ++i) {
    if (block->transition_types[i] >= block->type_count) return TzifStatus::kInvalid;
  }
  return TzifStatus::kValid;
}

// The block to use (the 64-bit one of version 2 and later) and the footer's
// POSIX rule, empty when there is none.
struct TzifZone {
  TzifBlock block;
  std::string_view footer;
};

TzifStatus DecodeTzif(const uint8_t* data, size_t size, TzifZone* zone) {
  TzifBlock first;
  const TzifStatus status = DecodeTzifBlock(data, size, 4, &first);
  if (status != TzifStatus::kValid) return status;
  zone->footer = std::string_view();
  if (data[4] == '\0') {
    zone->block = first;
    return TzifStatus::kValid;
  }
  const TzifStatus second_status =
      DecodeTzifBlock(data + first.size, size - first.size, 8, &zone->block);
  if (second_status != TzifStatus::kValid) return second_status;
  // The footer: a newline, the POSIX rule, a newline.
  const size_t footer_start = first.size + zone->block.size;
  if (size == footer_start) return TzifStatus::kIncomplete;
  if (data[footer_start] != '\n') return TzifStatus::kInvalid;
  const char* rule = reinterpret_cast<const char*>(data + footer_start + 1);
  const size_t left = size - footer_start - 1;
  const void* end = memchr(rule, '\n', left);
  if (end == nullptr) return TzifStatus::kIncomplete;
  zone->footer = std::string_view(rule, static_cast<size_t>(static_cast<const char*>(end) - rule));
  return TzifStatus::kValid;
}

int32_t LeapCorrectionAt(const TzifBlock& block, int64_t unix_seconds) {
  for (size_t i = block.leap_count; i > 0; --i) {
    if (unix_seconds >= block.LeapAt(i - 1)) return block.LeapCorrection(i - 1);
  }
  return 0;
}

int32_t ZoneOffsetAt(const TzifZone& zone, int64_t unix_seconds) {
  const TzifBlock& block = zone.block;
  const size_t count = block.transition_count;
  PosixRule rule;
  const bool use_footer = !zone.footer.empty() && ParsePosixRule(zone.footer, &rule);
  if (count == 0 && use_footer) return PosixRuleOffset(rule, unix_seconds);
  if (count == 0 || unix_seconds < block.TransitionAt(0)) {
    // Before the first change: the first standard-time type, as the C
    // library takes it, or type 0 when all are daylight time.
    for (size_t type = 0; type < block.type_count; ++type) {
      if (!block.TypeIsDaylight(type)) return block.TypeOffset(type);
    }
    return block.TypeOffset(0);
  }
  if (unix_seconds >= block.TransitionAt(count - 1)) {
    if (use_footer) return PosixRuleOffset(rule, unix_seconds);
    return block.TypeOffset(block.transition_types[count - 1]);
  }
  // The last transition at or before the instant.
  size_t low = 0;
  size_t high = count - 1;
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (block.TransitionAt(middle) <= unix_seconds) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return block.TypeOffset(block.transition_types[low]);
}

// --- Finding the zone ------------------------------------------------------

// Static rather than on the stack: only the pages a read fills are touched.
uint8_t zone_file[kZoneFileCapacity];

bool HasParentComponent(std::string_view name) {
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/') {
      if (Slice(name, start, i - start) == "..") return true;
      start = i + 1;
    }
  }
  return false;
}

// Reads the zone file into zone_file; stops as soon as the headers say all
// of it is there, so a normal file takes a single read.
bool ReadZoneFile(const char* path, size_t* size) {
  const int fd = openat(AT_FDCWD, path, O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  size_t used = 0;
  TzifStatus status = TzifStatus::kIncomplete;
  TzifZone zone;
  while (used < sizeof(zone_file) && status == TzifStatus::kIncomplete) {
    const ssize_t got = read(fd, zone_file + used, sizeof(zone_file) - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
    status = DecodeTzif(zone_file, used, &zone);
  }
  close(fd);
  *size = used;
  return status == TzifStatus::kValid;
}

// The zone file a TZ value names, or false when it names none.
bool ZoneFilePath(const char* tz, char* path, size_t capacity) {
  const std::string_view name(tz);
  std::string_view directory;
  if (name.empty()) {
    directory = kDefaultZoneFile;
  } else if (name[0] != '/') {
    if (HasParentComponent(name)) return false;
    directory = kZoneDirectory;
  }
  if (directory.size() + name.size() >= capacity) return false;
  size_t used = 0;
  for (char c : directory) path[used++] = c;
  for (char c : name) path[used++] = c;
  path[used] = '\0';
  return true;
}

}  // namespace

bool TzifOffsetAt(const uint8_t* data, size_t size, int64_t unix_seconds,
                  int32_t* utc_offset_seconds) {
  TzifZone zone;
  if (DecodeTzif(data, size, &zone) != TzifStatus::kValid) return false;
  *utc_offset_seconds =
      ZoneOffsetAt(zone, unix_seconds) - LeapCorrectionAt(zone.block, unix_seconds);
  return true;
}

bool PosixRuleOffsetAt(std::string_view rule_text, int64_t unix_seconds,
                       int32_t* utc_offset_seconds) {
  PosixRule rule;
  if (!ParsePosixRule(rule_text, &rule)) return false;
  *utc_offset_seconds = PosixRuleOffset(rule, unix_seconds);
  return true;
}

bool LocalOffsetAt(int64_t unix_seconds, const char* tz, int32_t* utc_offset_seconds) {
  *utc_offset_seconds = 0;
  if (tz != nullptr && tz[0] == '\0') return true;  // set but empty: UTC
  const bool unset = tz == nullptr;
  const char* name = unset ? "" : tz;
  if (name[0] == ':') ++name;
  char path[kZonePathCapacity];
  size_t size = 0;
  if (ZoneFilePath(name, path, sizeof(path)) && ReadZoneFile(path, &size)) {
    return TzifOffsetAt(zone_file, size, unix_seconds, utc_offset_seconds);
  }
  // No default zone file: the machine keeps UTC.
  if (name[0] == '\0') return true;
  return PosixRuleOffsetAt(name, unix_seconds, utc_offset_seconds);
}

TimeText FormatClockTime(int hour, int minute) {
  const char text[5] = {static_cast<char>('0' + hour / 10 % 10), static_cast<char>('0' + hour % 10),
                        ':', static_cast<char>('0' + minute / 10 % 10),
                        static_cast<char>('0' + minute % 10)};
  return TimeText(std::string_view(text, sizeof(text)));
}

TimeText LocalClockTimeAt(int64_t unix_seconds, const char* tz) {
  int32_t offset = 0;
  (void)LocalOffsetAt(unix_seconds, tz, &offset);
  const int64_t local = unix_seconds + offset;
  const int64_t of_day = local - FloorDivide(local, kSecondsPerDay) * kSecondsPerDay;
  return FormatClockTime(static_cast<int>(of_day / kSecondsPerHour),
                         static_cast<int>(of_day % kSecondsPerHour / 60));
}

TimeText LocalClockTime() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return LocalClockTimeAt(now.tv_sec, getenv("TZ"));
}

}  // namespace caldex
