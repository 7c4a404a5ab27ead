#include "list/caller_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

TEST(CallerEntry, EncodesAtTheRecordOffsets) {
  CallerEntry entry;
  entry.node = 200;
  entry.name.Assign("JOHN DOE");
  entry.city.Assign("TOPEKA, KS");
  entry.rate = 0xE100;  // 57600: low byte first
  entry.logon.Assign("09:05");
  entry.logoff.Assign("23:41");
  uint8_t bytes[kCallerEntrySize];
  EncodeCallerEntry(entry, bytes);

  std::string expected(79, '\0');
  expected[0] = static_cast<char>(200);
  expected[1] = 8;
  expected.replace(2, 8, "JOHN DOE");
  expected[33] = 10;
  expected.replace(34, 10, "TOPEKA, KS");
  expected[65] = 0x00;
  expected[66] = static_cast<char>(0xE1);
  expected[67] = 5;
  expected.replace(68, 5, "09:05");
  expected[73] = 5;
  expected.replace(74, 5, "23:41");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof(bytes)), expected);
  EXPECT_EQ(DecodeCallerEntry(bytes), entry);
}

TEST(CallerEntry, RecordsFromAFileComeBackByteForByte) {
  // Stale bytes after the texts and a length byte beyond the capacity are
  // carried as they are.
  std::string record = testing::ListRecord(3, "AB", "CD", 75, "01:02", "03:04");
  record[5] = 'z';
  record[40] = 'y';
  record[33] = static_cast<char>(200);
  const CallerEntry entry = DecodeCallerEntry(reinterpret_cast<const uint8_t*>(record.data()));
  EXPECT_EQ(entry.city.size(), 31u);
  uint8_t again[kCallerEntrySize];
  EncodeCallerEntry(entry, again);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), sizeof(again)), record);
}

TEST(CountedString, CutsAndComparesTheWholeCountedString) {
  CountedString<5> text("ABCDEFG");
  EXPECT_EQ(text.view(), "ABCDE");
  EXPECT_EQ(text.length_byte(), 5);
  EXPECT_TRUE(CountedString<5>("AB").SameText(CountedString<5>("AB")));
  EXPECT_FALSE(CountedString<5>("AB").SameText(CountedString<5>("ab")));
  EXPECT_FALSE(CountedString<5>("AB").SameText(CountedString<5>("AB ")));
  // Stale bytes after the text do not make two texts differ.
  const uint8_t stale[6] = {2, 'A', 'B', 'x', 'y', 'z'};
  EXPECT_TRUE(CountedString<5>::Decode(stale).SameText(CountedString<5>("AB")));
  EXPECT_EQ((JoinTexts<6>({"abc", "defgh"})).view(), "abcdef");
}

TEST(CountedString, OverwriteKeepsTheBytesAfterTheText) {
  uint8_t field[6] = {5, 'H', 'E', 'L', 'L', 'O'};
  OverwriteCountedText(field, 5, "HI");
  const uint8_t expected[6] = {2, 'H', 'I', 'L', 'L', 'O'};
  EXPECT_EQ(0, memcmp(field, expected, sizeof(field)));
}

}  // namespace
}  // namespace caldex
