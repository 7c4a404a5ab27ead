#include "watcher/snapshot_request.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/slice.h"
#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr std::string_view kRequestMagic = "CALDEX REQUEST ";
constexpr std::string_view kRequestVersion = "1";
constexpr std::string_view kReplyMagic = "CALDEX REPLY 1\r\n";
constexpr std::string_view kEndLine = "END";
// No line of a request but the drop file's bytes is longer than this; a
// longer run of bytes without a line end is not a request being written.
constexpr size_t kMaxLineBytes = 160;

enum class LineResult { kLine, kShort, kFault };

// Walks a request line by line; every line must end in CR LF.
class LineCursor {
 public:
  LineCursor(const char* bytes, size_t length) : bytes_(bytes, length) {}

  LineResult Next(std::string_view* line) {
    const std::string_view rest = Slice(bytes_, at_);
    const size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
      // A CR at the very end may be the start of a line end still coming.
      const size_t seen = rest.size();
      if (seen > kMaxLineBytes) return LineResult::kFault;
      const std::string_view partial =
          Slice(rest, 0, seen > 0 && rest.back() == '\r' ? seen - 1 : seen);
      for (char c : partial) {
        if (c == '\r' || c == '\n') return LineResult::kFault;
      }
      return LineResult::kShort;
    }
    if (end > kMaxLineBytes) return LineResult::kFault;
    *line = Slice(rest, 0, end);
    for (char c : *line) {
      if (c == '\n') return LineResult::kFault;
    }
    at_ += end + 2;
    return LineResult::kLine;
  }

  // The next `count` raw bytes; false while fewer are there.
  bool Take(size_t count, std::string_view* out) {
    if (bytes_.size() - at_ < count) return false;
    *out = Slice(bytes_, at_, count);
    at_ += count;
    return true;
  }

  size_t remaining() const { return bytes_.size() - at_; }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Printable text of code page 437: no byte below 32 and no 127.
bool IsPrintable(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) return false;
  }
  return true;
}

// The value after "LABEL " on a line, or false.
bool LabelledValue(std::string_view line, std::string_view label, std::string_view* value) {
  if (line.size() <= label.size() || Slice(line, 0, label.size()) != label ||
      line[label.size()] != ' ') {
    return false;
  }
  *value = Slice(line, label.size() + 1);
  return true;
}

bool ParseSequence(std::string_view text, uint32_t* sequence) {
  if (text.size() != 8) return false;
  uint32_t value = 0;
  for (char c : text) {
    const int digit = HexValue(c);
    if (digit < 0) return false;
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  *sequence = value;
  return true;
}

// "YYYY-MM-DD HH:MM:SS.CC", the values DOS gives.
bool ParseTimestamp(std::string_view text, DosTimestamp* time) {
  if (text.size() != 22 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.') {
    return false;
  }
  uint32_t year, month, day, hour, minute, second, hundredths;
  if (!ParseDecimal<uint32_t>(Slice(text, 0, 4), 1980, 2099, &year) ||
      !ParseDecimal<uint32_t>(Slice(text, 5, 2), 1, 12, &month) ||
      !ParseDecimal<uint32_t>(Slice(text, 8, 2), 1, 31, &day) ||
      !ParseDecimal<uint32_t>(Slice(text, 11, 2), 0, 23, &hour) ||
      !ParseDecimal<uint32_t>(Slice(text, 14, 2), 0, 59, &minute) ||
      !ParseDecimal<uint32_t>(Slice(text, 17, 2), 0, 59, &second) ||
      !ParseDecimal<uint32_t>(Slice(text, 20, 2), 0, 99, &hundredths)) {
    return false;
  }
  time->year = static_cast<uint16_t>(year);
  time->month = static_cast<uint8_t>(month);
  time->day = static_cast<uint8_t>(day);
  time->hour = static_cast<uint8_t>(hour);
  time->minute = static_cast<uint8_t>(minute);
  time->second = static_cast<uint8_t>(second);
  time->hundredths = static_cast<uint8_t>(hundredths);
  return true;
}

// "C:\" and the path below it, as INT 21h functions 19h and 47h give them.
bool IsDosDirectory(std::string_view text) {
  return text.size() >= 3 && text.size() <= kMaxSnapshotDirectoryBytes && IsAsciiLetter(text[0]) &&
         text[1] == ':' && text[2] == '\\' && IsPrintable(text);
}

// The first word of a command tail: no blank in it.
bool IsArgument(std::string_view text) {
  return !text.empty() && text.size() <= kMaxSnapshotArgumentBytes && IsPrintable(text) &&
         text.find(' ') == std::string_view::npos;
}

// Copies bytes that are not a C string (no NUL is added).
void PutBytes(char* out, std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), out);
}

SnapshotParse Fault(LineTemplate reason) {
  return SnapshotParse{SnapshotVerdict::kMalformed, reason.text};
}

SnapshotParse Short() {
  return SnapshotParse{SnapshotVerdict::kIncomplete, {}};
}

// One labelled line: its value, or the parse's end.
struct Field {
  bool ok = false;
  SnapshotParse end;
  std::string_view value;
};

Field NextField(LineCursor* cursor, std::string_view label, LineTemplate reason) {
  Field field;
  std::string_view line;
  switch (cursor->Next(&line)) {
    case LineResult::kShort:
      field.end = Short();
      return field;
    case LineResult::kFault:
      field.end = Fault(reason);
      return field;
    case LineResult::kLine:
      break;
  }
  if (!LabelledValue(line, label, &field.value)) {
    field.end = Fault(reason);
    return field;
  }
  field.ok = true;
  return field;
}

void CopyText(std::string_view text, char* out, size_t* length) {
  memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  *length = text.size();
}

}  // namespace

SnapshotParse ParseSnapshotRequest(const char* bytes, size_t length, SnapshotRequest* request) {
  if (length > kMaxSnapshotRequestBytes) return Fault(kSnapshotTooLong);
  LineCursor cursor(bytes, length);
  std::string_view line;
  switch (cursor.Next(&line)) {
    case LineResult::kShort: {
      // A first line on its way must be the magic line's start.
      const std::string_view seen(bytes, length);
      const std::string_view magic = "CALDEX REQUEST 1\r";
      if (seen.size() <= magic.size() && Slice(magic, 0, seen.size()) == seen) return Short();
      return Fault(kNotARequest);
    }
    case LineResult::kFault:
      return Fault(kNotARequest);
    case LineResult::kLine:
      break;
  }
  if (Slice(line, 0, kRequestMagic.size()) != kRequestMagic) {
    return Fault(kNotARequest);
  }
  if (Slice(line, kRequestMagic.size()) != kRequestVersion) {
    return Fault(kOtherVersion);
  }

  SnapshotRequest parsed;
  const Field sequence = NextField(&cursor, "SEQUENCE", kNoSequence);
  if (!sequence.ok) return sequence.end;
  if (!ParseSequence(sequence.value, &parsed.sequence)) {
    return Fault(kNoSequence);
  }
  const Field time = NextField(&cursor, "TIME", kNoTime);
  if (!time.ok) return time.end;
  if (!ParseTimestamp(time.value, &parsed.time)) {
    return Fault(kNoTime);
  }
  const Field directory = NextField(&cursor, "DIRECTORY", kNoDirectoryLine);
  if (!directory.ok) return directory.end;
  if (!IsDosDirectory(directory.value)) return Fault(kNoDirectoryLine);
  const Field argument = NextField(&cursor, "ARGUMENT", kNoArgument);
  if (!argument.ok) return argument.end;
  if (!IsArgument(argument.value)) return Fault(kNoArgument);
  const Field drop = NextField(&cursor, "DROP", kNoDrop);
  if (!drop.ok) return drop.end;
  uint32_t drop_length = 0;
  // Decimal as CALDEX.COM writes it: no leading zero.
  const bool leading_zero = drop.value.size() > 1 && drop.value[0] == '0';
  if (drop.value.size() > 4 || leading_zero ||
      !ParseDecimal<uint32_t>(drop.value, 0, kMaxSnapshotDropBytes, &drop_length)) {
    return Fault(kNoDrop);
  }
  std::string_view drop_bytes;
  if (!cursor.Take(drop_length, &drop_bytes)) return Short();
  switch (cursor.Next(&line)) {
    case LineResult::kShort: {
      // Only the END line may be on its way.
      std::string_view rest;
      cursor.Take(cursor.remaining(), &rest);
      const std::string_view end = "END\r";
      if (rest.size() <= end.size() && Slice(end, 0, rest.size()) == rest) return Short();
      return Fault(kNoEnd);
    }
    case LineResult::kFault:
      return Fault(kNoEnd);
    case LineResult::kLine:
      break;
  }
  if (line != kEndLine) return Fault(kNoEnd);
  if (cursor.remaining() != 0) return Fault(kBytesAfterEnd);
  // CALDEX.COM sends the call without its drop file when it could not read
  // one; caldex, given an empty one, would blame USERS.DAT (record 0).
  if (drop_length == 0) return Fault(kNoDropFile);

  CopyText(directory.value, parsed.directory, &parsed.directory_length);
  CopyText(argument.value, parsed.argument, &parsed.argument_length);
  memcpy(parsed.drop, drop_bytes.data(), drop_bytes.size());
  parsed.drop_length = drop_bytes.size();
  *request = parsed;
  return SnapshotParse{SnapshotVerdict::kComplete, {}};
}

bool RunsBefore(const SnapshotRequest& a, const SnapshotRequest& b) {
  if (a.sequence != b.sequence) return a.sequence < b.sequence;
  const DosTimestamp& x = a.time;
  const DosTimestamp& y = b.time;
  const uint8_t xs[] = {x.month, x.day, x.hour, x.minute, x.second, x.hundredths};
  const uint8_t ys[] = {y.month, y.day, y.hour, y.minute, y.second, y.hundredths};
  if (x.year != y.year) return x.year < y.year;
  return memcmp(xs, ys, sizeof(xs)) < 0;
}

TimeText SnapshotLogoffTime(const SnapshotRequest& request) {
  const char text[5] = {static_cast<char>('0' + request.time.hour / 10),
                        static_cast<char>('0' + request.time.hour % 10), ':',
                        static_cast<char>('0' + request.time.minute / 10),
                        static_cast<char>('0' + request.time.minute % 10)};
  return TimeText(std::string_view(text, sizeof(text)));
}

namespace {

// CDXnnnnn. and three bytes, five decimal digits.
bool IsNumberedName(std::string_view name) {
  if (name.size() != 12 || !SameIgnoringAsciiCase(Slice(name, 0, 3), "CDX") || name[8] != '.') {
    return false;
  }
  for (char c : Slice(name, 3, 5)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

}  // namespace

bool IsSnapshotRequestName(std::string_view name) {
  return IsNumberedName(name) && SameIgnoringAsciiCase(Slice(name, 8), ".REQ");
}

bool IsClaimedSnapshotName(std::string_view name) {
  return IsNumberedName(name) && SameIgnoringAsciiCase(Slice(name, 8), ".$RN");
}

bool SnapshotNameWith(std::string_view name, std::string_view extension, char* out,
                      size_t capacity) {
  if (!IsNumberedName(name) || extension.size() != 3 || capacity < 13) return false;
  PutBytes(out, "CDX");
  PutBytes(out + 3, Slice(name, 3, 5));
  PutBytes(out + 8, ".");
  for (size_t i = 0; i < 3; ++i) out[9 + i] = AsciiUpper(extension[i]);
  out[12] = '\0';
  return true;
}

bool SnapshotReplyName(std::string_view request_name, char* out, size_t capacity) {
  if (!IsSnapshotRequestName(request_name) && !IsClaimedSnapshotName(request_name)) return false;
  return SnapshotNameWith(request_name, "RPY", out, capacity);
}

size_t FormatSnapshotReply(uint32_t sequence, std::string_view run_output, char* out,
                           size_t capacity) {
  if (capacity < kMaxSnapshotReplyBytes) return 0;
  char head[64];
  size_t head_length = 0;
  const auto put = [&head, &head_length](std::string_view text) {
    memcpy(head + head_length, text.data(), text.size());
    head_length += text.size();
  };
  put(kReplyMagic);
  put("SEQUENCE ");
  for (int shift = 28; shift >= 0; shift -= 4) {
    head[head_length++] = "0123456789ABCDEF"[(sequence >> shift) & 0xF];
  }
  put("\r\nLENGTH ");
  // The text's room: the reply less its head (the LENGTH's digits at most
  // four) and the END line.
  const size_t room = kMaxSnapshotReplyBytes - head_length - 4 - 2 - 5;
  char* text = out + head_length + 4 + 2;
  size_t text_length = 0;
  size_t line_start = 0;  // the text of the line being copied starts here
  bool dropping = false;  // the rest no longer fits
  for (size_t i = 0; i < run_output.size() && !dropping; ++i) {
    const auto byte = static_cast<unsigned char>(run_output[i]);
    if (byte == '\n') {
      if (text_length + 2 > room) {
        text_length = line_start;
        dropping = true;
        break;
      }
      text[text_length++] = '\r';
      text[text_length++] = '\n';
      line_start = text_length;
    } else if (byte >= 32 && byte != 127) {
      if (text_length + 1 > room) {
        text_length = line_start;
        dropping = true;
        break;
      }
      text[text_length++] = static_cast<char>(byte);
    }
  }
  // A last line without its line end gets one, when it fits.
  if (!dropping && text_length > line_start) {
    if (text_length + 2 > room) {
      text_length = line_start;
    } else {
      text[text_length++] = '\r';
      text[text_length++] = '\n';
    }
  }
  char digits[4];
  size_t digit_count = 0;
  size_t value = text_length;
  do {
    digits[digit_count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // The text was written for a four-digit LENGTH; a shorter one moves it.
  const size_t text_at = head_length + digit_count + 2;
  memmove(out + text_at, text, text_length);
  memcpy(out, head, head_length);
  for (size_t i = 0; i < digit_count; ++i) out[head_length + i] = digits[digit_count - 1 - i];
  PutBytes(out + head_length + digit_count, "\r\n");
  PutBytes(out + text_at + text_length, "END\r\n");
  return text_at + text_length + 5;
}

}  // namespace caldex
