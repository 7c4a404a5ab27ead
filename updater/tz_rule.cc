#include "updater/tz_rule.h"

#include <cstddef>

namespace caldex {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int32_t kSecondsPerHour = 3600;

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

}  // namespace

bool PosixRuleOffsetAt(std::string_view rule_text, int64_t unix_seconds,
                       int32_t* utc_offset_seconds) {
  PosixRule rule;
  if (!ParsePosixRule(rule_text, &rule)) return false;
  // The calendar arithmetic stays well inside 64 bits for any instant within
  // a million years of 1970; the clock never reads anything near that.
  constexpr int64_t kFarthest = int64_t{1000000} * 366 * 86400;
  if (unix_seconds > kFarthest) unix_seconds = kFarthest;
  if (unix_seconds < -kFarthest) unix_seconds = -kFarthest;
  *utc_offset_seconds = PosixRuleOffset(rule, unix_seconds);
  return true;
}

}  // namespace caldex
