#include "list/network_call.h"

#include "common/ascii.h"
#include "common/slice.h"
#include "list/rot47.h"

namespace caldex {
namespace {

constexpr size_t kFieldCount = 7;
constexpr std::string_view kBegin = ">>> BEGIN";
constexpr std::string_view kEnd = ">>> END";

std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Splits lines ended by CR, CR LF or LF.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : text_(text) {}
  bool Next(std::string_view* line) {
    if (at_ >= text_.size()) return false;
    size_t end = at_;
    while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
    *line = Slice(text_, at_, end - at_);
    at_ = end;
    if (at_ < text_.size() && text_[at_] == '\r') ++at_;
    if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    return true;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// A marker line: blanks around it, any letter case, and any number of
// blanks between ">>>" and the word.
bool IsMarker(std::string_view line, std::string_view marker) {
  line = TrimmedBlanks(line);
  if (line.size() < 4 || Slice(line, 0, 3) != ">>>") return false;
  const std::string_view word = TrimmedBlanks(Slice(line, 3));
  return SameIgnoringAsciiCase(word, Slice(marker, 4));
}

bool TwoDigits(std::string_view text, size_t at, int* value) {
  if (at + 2 > text.size()) return false;
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  *value = (a - '0') * 10 + (b - '0');
  return true;
}

bool ParseDate(std::string_view text, int* month, int* day, int* year) {
  if (text.size() != 8 || text[2] != '/' || text[5] != '/') return false;
  if (!TwoDigits(text, 0, month) || !TwoDigits(text, 3, day) || !TwoDigits(text, 6, year))
    return false;
  static constexpr int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return *month >= 1 && *month <= 12 && *day >= 1 && *day <= kDays[*month - 1];
}

// "hh:mma", "hh:mmp" (either case, a blank or "m" allowed after), or
// "HH:MM" on a 24-hour clock.
bool ParseTime(std::string_view text, int* hour, int* minute) {
  if (text.size() < 5 || text[2] != ':' || !TwoDigits(text, 0, hour) ||
      !TwoDigits(text, 3, minute) || *minute > 59) {
    return false;
  }
  std::string_view rest = TrimmedBlanks(Slice(text, 5));
  if (rest.empty()) return *hour <= 23;
  const char half = AsciiUpper(rest[0]);
  rest.remove_prefix(1);
  if (!rest.empty() && AsciiUpper(rest[0]) == 'M') rest.remove_prefix(1);
  if ((half != 'A' && half != 'P') || !rest.empty() || *hour < 1 || *hour > 12) return false;
  *hour = (*hour % 12) + (half == 'P' ? 12 : 0);
  return true;
}

int FullYear(int two_digits) {
  return two_digits < 80 ? 2000 + two_digits : 1900 + two_digits;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

template <size_t N>
CallParse TakeField(std::string_view coded, CountedString<N>* field) {
  coded = TrimmedBlanks(coded);
  if (coded.size() > N) return CallParse::kFieldTooLong;
  char plain[N];
  for (size_t i = 0; i < coded.size(); ++i) {
    const char c = coded[i];
    if (static_cast<unsigned char>(c) < 32 || c == 127) return CallParse::kControlByte;
    plain[i] = Rot47(c);
  }
  field->Assign(std::string_view(plain, coded.size()));
  return CallParse::kCall;
}

template <size_t N>
void PutCoded(const CountedString<N>& field, BoundedText* out) {
  for (char c : field.view()) out->PutChar(Rot47(c));
  out->PutChar('\r');
}

}  // namespace

int64_t MinutesOfLocalTime(int year, int month, int day, int hour, int minute) {
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
      DaysFromCivil(2000, 1, 1);
  return days * 1440 + int64_t{hour} * 60 + minute;
}

int64_t MinutesOfCall(const NetworkCall& call) {
  int month = 1, day = 1, year = 0, hour = 0, minute = 0;
  if (!ParseDate(call.date.view(), &month, &day, &year) ||
      !ParseTime(call.time.view(), &hour, &minute)) {
    return 0;
  }
  return MinutesOfLocalTime(FullYear(year), month, day, hour, minute);
}

CountedString<6> TwelveHourTime(int hour, int minute) {
  FixedText<6> text;
  const int twelve = hour % 12 == 0 ? 12 : hour % 12;
  text.PutNumber(static_cast<uint64_t>(twelve), 2).PutChar(':');
  text.PutNumber(static_cast<uint64_t>(minute), 2).PutChar(hour < 12 ? 'a' : 'p');
  return CountedString<6>(text.view());
}

void PutNetworkCallBody(const NetworkCall& call, BoundedText* out) {
  out->Put(kBegin).PutChar('\r');
  PutCoded(call.caller, out);
  PutCoded(call.board, out);
  PutCoded(call.date, out);
  PutCoded(call.time, out);
  PutCoded(call.location, out);
  PutCoded(call.system, out);
  PutCoded(call.address, out);
  out->Put(kEnd).PutChar('\r');
}

CallParse ParseNetworkCallBody(std::string_view text, NetworkCall* call) {
  LineSplitter lines(text);
  std::string_view line;
  bool begun = false;
  while (lines.Next(&line)) {
    if (IsMarker(line, kBegin)) {
      begun = true;
      break;
    }
  }
  if (!begun) return CallParse::kNoBlock;
  std::string_view fields[kFieldCount];
  for (auto& field : fields) {
    if (!lines.Next(&field) || IsMarker(field, kEnd)) return CallParse::kNoBlock;
  }
  if (!lines.Next(&line) || !IsMarker(line, kEnd)) return CallParse::kNoBlock;

  NetworkCall read;
  // Room for a longer date or time, which reads as a wrong one.
  CountedString<16> date;
  CountedString<16> time;
  CallParse result = TakeField(fields[0], &read.caller);
  if (result == CallParse::kCall) result = TakeField(fields[1], &read.board);
  if (result == CallParse::kCall) result = TakeField(fields[2], &date);
  if (result == CallParse::kCall) result = TakeField(fields[3], &time);
  if (result == CallParse::kCall) result = TakeField(fields[4], &read.location);
  if (result == CallParse::kCall) result = TakeField(fields[5], &read.system);
  if (result == CallParse::kCall) result = TakeField(fields[6], &read.address);
  if (result != CallParse::kCall) return result;
  int month = 0, day = 0, year = 0, hour = 0, minute = 0;
  if (!ParseDate(date.view(), &month, &day, &year)) return CallParse::kBadDate;
  if (!ParseTime(time.view(), &hour, &minute)) return CallParse::kBadTime;
  read.date = CountedString<8>(date.view());
  read.time = TwelveHourTime(hour, minute);
  *call = read;
  return CallParse::kCall;
}

std::string_view CallParseReason(CallParse result) {
  switch (result) {
    case CallParse::kCall:
      return "read";
    case CallParse::kNoBlock:
      return "no >>> BEGIN block of seven lines";
    case CallParse::kFieldTooLong:
      return "a field is over its column";
    case CallParse::kControlByte:
      return "a field holds a byte below 32";
    case CallParse::kBadDate:
      return "the date is not MM/DD/YY";
    case CallParse::kBadTime:
      return "the time is not hh:mma or hh:mmp";
  }
  return "unreadable";
}

}  // namespace caldex
