#include "list/bulletin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

struct Row {
  uint8_t node;
  const char* name;
  const char* city;
  uint16_t rate;
  const char* logon;
  const char* logoff;
};

// Ten entries that exercise every width rule: names of 26, 27 and 31
// characters, a city of 26, rates of 1 to 5 digits and LOCAL, nodes of 1 to
// 3 digits, lower case and a code page 437 letter (0x82) that stays as it is.
const Row kTenRows[] = {
    {7, "john doe", "springfield, il", 0, "08:15", "09:05"},
    {42, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "TOPEKA, KS", 9, "10:00", "10:01"},
    {200, "A NAME OF THIRTY-ONE CHARACTERS", "x", 75, "11:11", "12:12"},
    {1, "Mixed Case 123!", "caf\x82", 2400, "13:00", "13:30"},
    {10, "E", "F", 28800, "14:00", "14:05"},
    {99, "TWENTY-SEVEN CHARACTERS ...", "CITY OF TWENTY-SIX LETTERS", 300, "15:00", "15:59"},
    {100, "G", "H", 14400, "16:00", "16:01"},
    {255, "I", "J", 65535, "17:00", "17:01"},
    {0, "K", "L", 1200, "18:00", "18:01"},
    {3, "LAST", "ONE", 57600, "23:58", "00:02"},
};

const char* const kTenPlainRows[] = {
    " 7    JOHN DOE                  SPRINGFIELD, IL           LOCAL   08:15 09:05",
    " 42   ABCDEFGHIJKLMNOPQRSTUVWXYZTOPEKA, KS                9       10:00 10:01",
    " 200  A NAME OF THIRTY-ONE CHARACTERSX                         75      11:11 12:12",
    " 1    MIXED CASE 123!           CAF\x82                      2400    13:00 13:30",
    " 10   E                         F                         28800   14:00 14:05",
    " 99   TWENTY-SEVEN CHARACTERS ...CITY OF TWENTY-SIX LETTERS300     15:00 15:59",
    " 100  G                         H                         14400   16:00 16:01",
    " 255  I                         J                         65535   17:00 17:01",
    " 0    K                         L                         1200    18:00 18:01",
    " 3    LAST                      ONE                       57600   23:58 00:02",
};

const std::string kPlainHead = testing::PlainBulletinHead();
const std::string kPlainTail = testing::PlainBulletinTail();

CallerList ListOf(size_t count) {
  CallerList list;
  for (size_t i = 0; i < count; ++i) {
    const Row& row = kTenRows[i];
    CallerEntry& entry = list.slots[i];
    entry.node = row.node;
    entry.name.Assign(row.name);
    entry.city.Assign(row.city);
    entry.rate = row.rate;
    entry.logon.Assign(row.logon);
    entry.logoff.Assign(row.logoff);
  }
  list.count = static_cast<uint8_t>(count);
  return list;
}

std::string Plain(const CallerList& list) {
  char out[kPlainBufferSize];
  return std::string(out, RenderPlainBulletin(list, out, sizeof(out)));
}

std::string Ansi(const CallerList& list) {
  static char out[kAnsiBufferSize];
  return std::string(out, RenderAnsiBulletin(list, out, sizeof(out)));
}

// Drops the escape sequences, leaving what a terminal shows.
std::string Visible(const std::string& ansi) {
  std::string shown;
  for (size_t i = 0; i < ansi.size(); ++i) {
    if (ansi[i] == '\x1b') {
      while (i < ansi.size() && ansi[i] != 'm') ++i;
      continue;
    }
    shown += ansi[i];
  }
  return shown;
}

std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> rows;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    rows.push_back(text.substr(start, end - start));
  }
  rows.push_back(text.substr(start));
  return rows;
}

TEST(AnsiColor, SequencesForEveryColourUsed) {
  const struct {
    uint8_t fg, bg;
    const char* sequence;
  } cases[] = {
      {11, 0, "\x1b[0;1;36;40m"}, {10, 0, "\x1b[0;1;32;40m"}, {13, 0, "\x1b[0;1;35;40m"},
      {9, 0, "\x1b[0;1;34;40m"},  {12, 0, "\x1b[0;1;31;40m"}, {15, 0, "\x1b[0;1;37;40m"},
      {14, 0, "\x1b[0;1;33;40m"}, {7, 0, "\x1b[0;2;37;40m"},  {0, 0, "\x1b[0;2;30;40m"},
      {1, 12, "\x1b[5;2;34;41m"}, {6, 7, "\x1b[0;2;33;47m"},  {3, 15, "\x1b[5;2;36;47m"},
  };
  for (const auto& c : cases) {
    char out[12];
    EXPECT_EQ(std::string(out, AnsiColor(c.fg, c.bg, out)), c.sequence) << +c.fg << "," << +c.bg;
  }
}

// The board reads @...@ as its display codes; a caller's "@" is a blank in
// both bulletins, so that the columns keep their widths.
TEST(Bulletins, ACallersAtSignsAreBlanks) {
  CallerList list;
  list.count = 1;
  list.slots[0].node = 5;
  list.slots[0].name.Assign("@CLS@ME@");
  list.slots[0].city.Assign("@moreoff@");
  list.slots[0].rate = 0;
  list.slots[0].logon.Assign("@CLS@");  // a time from a damaged user record
  list.slots[0].logoff.Assign("02:00");
  const std::string row =
      " 5     CLS ME                    MOREOFF                  LOCAL    CLS  02:00\r\n";
  EXPECT_EQ(Plain(list), kPlainHead + row + kPlainTail);
  const std::string ansi = Ansi(list);
  EXPECT_EQ(std::count(ansi.begin(), ansi.end(), '@'), 8);  // the board's tokens alone
  EXPECT_NE(Visible(ansi).find("  5     CLS ME                    MOREOFF                  LOCAL"),
            std::string::npos);
}

// A list converted from 1.x, or written by an older version, may hold names,
// cities and times with control bytes that no TRIBBS.SYS or USERS.DAT read
// cleaned. Both
// bulletins show them exactly as if those bytes had never been there.
TEST(Bulletins, StoredControlBytesNeverReachABulletin) {
  std::string every_control;
  for (int c = 0; c < 32; ++c) every_control += static_cast<char>(c);
  every_control += '\x7f';
  CallerList dirty;
  CallerList clean;
  dirty.count = clean.count = 2;
  const char* const names[] = {"\x1b[2JEVIL\x1b[1;1H", "BELL\x07\x08\x08"};
  const char* const cities[] = {"\x1b]0;title\x07TOWN", "X"};
  for (size_t i = 0; i < 2; ++i) {
    dirty.slots[i].name.Assign(names[i]);
    dirty.slots[i].city.Assign(i == 1 ? every_control.substr(0, 31) : cities[i]);
    dirty.slots[i].logon.Assign(i == 0 ? "\x1b[2J1" : "01:00");
    dirty.slots[i].logoff.Assign(i == 0 ? "\x07\x1b"
                                          "c02"
                                        : "02:00");
    clean.slots[i] = dirty.slots[i];
  }
  clean.slots[0].logon.Assign("[2J1");
  clean.slots[0].logoff.Assign("C02");
  clean.slots[0].name.Assign("[2JEVIL[1;1H");
  clean.slots[0].city.Assign("]0;titleTOWN");
  clean.slots[1].name.Assign("BELL");
  clean.slots[1].city.Assign("");
  EXPECT_EQ(Plain(dirty), Plain(clean));
  EXPECT_EQ(Ansi(dirty), Ansi(clean));
}

TEST(PlainBulletin, EmptyList) {
  EXPECT_EQ(Plain(ListOf(0)), kPlainHead + kPlainTail);
}

TEST(PlainBulletin, TenEntriesByteForByte) {
  std::string expected = kPlainHead;
  for (const char* row : kTenPlainRows) expected += std::string(row) + "\r\n";
  expected += kPlainTail;
  EXPECT_EQ(Plain(ListOf(10)), expected);
}

TEST(PlainBulletin, RowWidths) {
  const std::vector<std::string> rows = SplitCrLf(Plain(ListOf(10)));
  ASSERT_EQ(rows.size(), 18u);
  for (size_t row : {1, 3, 5, 16}) EXPECT_EQ(rows[row].size(), 79u) << row;
  for (size_t row : {2, 4}) EXPECT_EQ(rows[row].size(), 78u) << row;
  // Entry rows are 77 wide while name and city fit their columns.
  for (size_t entry = 0; entry < 10; ++entry) {
    const bool fits = strlen(kTenRows[entry].name) <= 26 && strlen(kTenRows[entry].city) <= 26;
    if (fits) {
      EXPECT_EQ(rows[6 + entry].size(), 77u) << entry;
    }
  }
  EXPECT_EQ(rows.back(), "@MOREON@@MORE@");
}

TEST(AnsiBulletin, OneEntryByteForByte) {
  const std::string box_line = "\x1b[0;1;36;40m";
  const std::string bar(78, '\xC4');
  const std::string expected =
      "@MOREOFF@@CLS@\r\n" + box_line + "\xDA" + bar + "\xBF" +
      "\xB3 \x1b[0;1;32;40mCaldex Last Ten Callers v2.10         "
      "\x1b[0;1;35;40mA last ten callers bulletin for TriBBS \x1b[0;1;36;40m\xB3" +
      "\xC3" + bar + "\xB4" +
      "\xB3 \x1b[0;1;34;40mNode Name                      From                      Rate    "
      "Time IN OUT \x1b[0;1;36;40m\xB3" +
      "\xC0" + bar + "\xD9" +
      "  \x1b[0;1;31;40m7    \x1b[0;1;37;40mJOHN DOE                  "
      "\x1b[0;1;32;40mSPRINGFIELD, IL           \x1b[0;1;35;40mLOCAL   "
      "\x1b[0;1;33;40m08:15 09:05\r\n" +
      box_line + std::string(80, '\xC4') + "\x1b[0;2;37;40m@MOREON@@MORE@";
  EXPECT_EQ(Ansi(ListOf(1)), expected);
}

TEST(AnsiBulletin, BoxRowsAreEightyVisibleColumnsAndEntriesMatchThePlainRows) {
  // The first and last glyph of each of the five box rows.
  const char box_ends[5][2] = {
      {'\xDA', '\xBF'}, {'\xB3', '\xB3'}, {'\xC3', '\xB4'}, {'\xB3', '\xB3'}, {'\xC0', '\xD9'}};
  for (size_t count : {0, 10}) {
    const std::string shown = Visible(Ansi(ListOf(count)));
    const std::string opening = "@MOREOFF@@CLS@\r\n";
    ASSERT_EQ(shown.substr(0, opening.size()), opening);
    // The box rows carry no line ends: each must fill exactly 80 columns.
    const std::string box = shown.substr(opening.size(), 400);
    for (size_t row = 0; row < 5; ++row) {
      EXPECT_EQ(box[row * 80], box_ends[row][0]) << "row " << row << ", list of " << count;
      EXPECT_EQ(box[row * 80 + 79], box_ends[row][1]) << "row " << row << ", list of " << count;
    }
    const std::vector<std::string> rows = SplitCrLf(shown.substr(opening.size() + 400));
    ASSERT_EQ(rows.size(), count + 1);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(rows[i], " " + std::string(kTenPlainRows[i])) << i;
    EXPECT_EQ(rows.back(), std::string(80, '\xC4') + "@MOREON@@MORE@");
  }
}

TEST(AnsiBulletin, TenEntriesFitTheWriteBuffer) {
  CallerList list = ListOf(10);
  for (CallerEntry& entry : list.slots) {
    entry.name.Assign(std::string(31, 'N'));
    entry.city.Assign(std::string(31, 'C'));
  }
  const std::string ansi = Ansi(list);
  EXPECT_LT(ansi.size(), 4096u);
  EXPECT_EQ(ansi.substr(ansi.size() - 14), "@MOREON@@MORE@");
}

// The buffers are exactly as large as the longest bulletins: every node of
// three digits, every rate of five, names and cities of 31 characters.
TEST(Bulletins, TheBuffersHoldTheLongestBulletinsExactly) {
  CallerList list = ListOf(10);
  for (CallerEntry& entry : list.slots) {
    entry.node = 255;
    entry.rate = 65535;
    entry.name.Assign(std::string(31, 'N'));
    entry.city.Assign(std::string(31, 'C'));
  }
  std::string room(2 * kAnsiBufferSize, '\0');
  EXPECT_EQ(RenderAnsiBulletin(list, room.data(), room.size()), kAnsiBufferSize);
  EXPECT_EQ(RenderPlainBulletin(list, room.data(), room.size()), kPlainBufferSize);
}

}  // namespace
}  // namespace caldex
