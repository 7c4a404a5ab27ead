// Callers type their own name, city and alias, and the board hands them over
// in TRIBBS.SYS as they are. End to end: whatever bytes a caller types, no
// output of a run holds a control byte the program did not write itself, and
// no "@" of a caller reaches a bulletin, where the board would read it as the
// start of one of its display codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

constexpr char kList[] = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
constexpr char kLastCall[] = "C:\\FD\\LASTCALL.FD";
constexpr size_t kRecord = 79;

// Every byte a TRIBBS.SYS line can hold: all but CR and LF, which end the
// line, and Ctrl-Z, which ends the file.
std::string EveryLineByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n' && b != 26) bytes += static_cast<char>(b);
  }
  return bytes;
}

// `length` bytes of `pool` from `start` on, wrapping round.
std::string Slice(const std::string& pool, size_t start, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i) text += pool[(start + i) % pool.size()];
  return text;
}

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// The text of a counted string at `offset` of a record.
std::string TextAt(const std::string& record, size_t offset) {
  return record.substr(offset + 1, static_cast<uint8_t>(record[offset]));
}

// A field as the program must keep it: cut to its capacity, then without
// its control bytes.
std::string Cleaned(const std::string& typed, size_t capacity) {
  std::string text = typed.substr(0, capacity);
  text.erase(std::remove_if(text.begin(), text.end(), IsControl), text.end());
  return text;
}

// The bulletin without the colour sequences the program writes and, unless
// `keep_line_ends`, without its line ends.
std::string WithoutOwnControls(std::string bulletin, bool keep_line_ends = false) {
  std::vector<std::string> own = {"\x1b[0;1;36;40m", "\x1b[0;1;32;40m", "\x1b[0;1;35;40m",
                                  "\x1b[0;1;34;40m", "\x1b[0;1;31;40m", "\x1b[0;1;37;40m",
                                  "\x1b[0;1;33;40m", "\x1b[0;2;37;40m"};
  if (!keep_line_ends) own.push_back("\r\n");
  for (const std::string& sequence : own) {
    for (size_t at = bulletin.find(sequence); at != std::string::npos;
         at = bulletin.find(sequence, at)) {
      bulletin.erase(at, sequence.size());
    }
  }
  return bulletin;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  lines.push_back(text.substr(start));
  return lines;
}

TEST(CallerTextE2eTest, NoCallerByteDrivesAScreenOrFormsADisplayCode) {
  TempBoard board;
  const std::string pool = EveryLineByte();
  board.WriteUsers(9);
  // Ten callers; over them, the name, the city and the alias each carry
  // every byte after a display code; the aliases start with a colour
  // sequence that upper-casing would turn into "delete lines".
  for (size_t caller = 0; caller < 10; ++caller) {
    SCOPED_TRACE("caller " + std::to_string(caller));
    const bool by_alias = caller % 2 == 1;
    DropFile drop;
    drop.name = "@CLS@" + Slice(pool, caller * 26, 26);
    drop.city = "@CLS@" + Slice(pool, caller * 26 + 90, 26);
    drop.alias = "\x1b[1;31mA@CLS@" + Slice(pool, caller * 26 + 170, 17);
    board.WriteDropFile(drop);
    const std::string config = board.WriteStandardConfig(by_alias ? "ALIAS" : "NAME");
    const RunResult run = board.Run({config});
    ASSERT_EQ(run.exit_code, 0);
    for (char c : run.err) EXPECT_TRUE(c == '\n' || !IsControl(c)) << static_cast<int>(c);

    // The list and LASTCALL.FD hold the cleaned texts and nothing else.
    const std::string list = board.Read(kList).value_or("");
    ASSERT_EQ(list.size(), (caller + 1) * kRecord);
    const std::string newest = list.substr(caller * kRecord);
    EXPECT_EQ(TextAt(newest, 1), Cleaned(by_alias ? drop.alias : drop.name, 31));
    EXPECT_EQ(TextAt(newest, 33), Cleaned(drop.city, 31));
    const std::string last_call = board.Read(kLastCall).value_or("");
    ASSERT_EQ(last_call.size(), 224u);
    for (size_t offset : {size_t{0}, size_t{84}}) {
      EXPECT_EQ(TextAt(last_call, offset), Cleaned(drop.name, 31).substr(0, 30));
      EXPECT_EQ(TextAt(last_call, offset + 31), Cleaned(drop.city, 31));
    }
    for (size_t at = 0; at < list.size(); at += kRecord) {
      for (size_t field : {size_t{1}, size_t{33}}) {
        for (char c : TextAt(list.substr(at, kRecord), field)) EXPECT_FALSE(IsControl(c));
      }
    }

    // The bulletins: no control byte but the program's own, no "@" but
    // those of the board's tokens at both ends, and every entry row as wide
    // as its name and city make it.
    const std::string plain = board.Read("C:\\BULL\\LAST.TXT").value_or("");
    const std::string ansi = board.Read("C:\\BULL\\LAST.ANS").value_or("");
    for (const std::string* bulletin : {&plain, &ansi}) {
      for (char c : WithoutOwnControls(*bulletin)) EXPECT_FALSE(IsControl(c)) << int{c};
      EXPECT_EQ(std::count(bulletin->begin(), bulletin->end(), '@'), 8);
      EXPECT_EQ(bulletin->rfind("@MOREOFF@@CLS@\r\n", 0), 0u);
      EXPECT_EQ(bulletin->substr(bulletin->size() - 14), "@MOREON@@MORE@");
    }
    const std::vector<std::string> plain_rows = Lines(plain);
    const std::vector<std::string> ansi_rows = Lines(WithoutOwnControls(ansi, true));
    ASSERT_EQ(plain_rows.size(), 8 + caller + 1);
    for (size_t entry = 0; entry <= caller; ++entry) {
      const std::string record = list.substr(entry * kRecord, kRecord);
      const size_t width = 1 + 5 + std::max<size_t>(26, TextAt(record, 1).size()) +
                           std::max<size_t>(26, TextAt(record, 33).size()) + 8 + 11;
      EXPECT_EQ(plain_rows[6 + entry].size(), width) << "entry " << entry;
    }
    // ANSI: the box rows run together on the second line (80 columns each),
    // then one line per entry, one column right of the plain row.
    ASSERT_EQ(ansi_rows.size(), 2 + caller + 1);
    for (size_t entry = 0; entry <= caller; ++entry) {
      const size_t row = entry == 0 ? 1 : 1 + entry;
      const std::string text = entry == 0 ? ansi_rows[1].substr(5 * 80) : ansi_rows[row];
      EXPECT_EQ(text.size(), plain_rows[6 + entry].size() + 1) << "entry " << entry;
    }
  }
}

// The logon time comes from the caller's record in USERS.DAT, which a
// damaged or hostile user file can fill with any bytes: the list keeps it
// without its control bytes and the bulletins show no "@" of it.
TEST(CallerTextE2eTest, AUserRecordsLogonTimeDrivesNoScreen) {
  TempBoard board;
  board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", UserRecord("\x1b[@C\x07"));
  board.WriteDropFile(DropFile{});
  const RunResult run = board.Run({board.WriteStandardConfig()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string list = board.Read(kList).value_or("");
  ASSERT_EQ(list.size(), kRecord) << run.err;
  EXPECT_EQ(TextAt(list, 67), "[@C");
  for (const char* name : {"C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"}) {
    const std::string bulletin = board.Read(name).value_or("");
    for (char c : WithoutOwnControls(bulletin)) EXPECT_FALSE(IsControl(c)) << int{c};
    EXPECT_EQ(std::count(bulletin.begin(), bulletin.end(), '@'), 8) << name;
    EXPECT_NE(bulletin.find("[ C "), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace caldex::testing
