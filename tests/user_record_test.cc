#include "updater/user_record.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

TEST(LogonTimeOf, TakesBytes118To122WhateverTheLengthByteSays) {
  std::string record(256, '\0');
  record[108] = 3;  // a length that would cut the time off
  record.replace(118, 5, "07:45");
  record[123] = 'X';
  const TimeText logon = LogonTimeOf(reinterpret_cast<const uint8_t*>(record.data()));
  EXPECT_EQ(logon.view(), "07:45");
  EXPECT_EQ(logon.length_byte(), 5);
}

// A damaged record's time reaches no bulletin or listing with its control
// bytes: they go at the read, as the drop file's do.
TEST(LogonTimeOf, LeavesOutControlBytes) {
  const struct {
    std::string stored;
    std::string logon;
  } cases[] = {
      {"\x1b[2J\x07", "[2J"},
      {std::string("07\0"
                   ":5",
                   5),
       "07:5"},
      {"\x7f\x1b\x1b\x1b\x1b", ""},
      {"@CLS@", "@CLS@"},  // a display code is the bulletins' to blank
  };
  for (const auto& c : cases) {
    std::string record(256, '\0');
    record.replace(118, 5, c.stored);
    EXPECT_EQ(LogonTimeOf(reinterpret_cast<const uint8_t*>(record.data())).view(), c.logon)
        << c.logon;
  }
}

}  // namespace
}  // namespace caldex

namespace caldex {
namespace {

// Record numbers from 1; 0, a negative one, one past the end or a missing
// file all come back as the user file's line.
TEST(ReadUserRecord, NoWholeRecordIsTheUserFilesLine) {
  testing::MappedBoard board;
  board.WriteUsers(2);
  for (const int16_t record : {0, -3, 3}) {
    SCOPED_TRACE(record);
    TimeText logon;
    Failure failure;
    EXPECT_FALSE(ReadUserRecord(record, &logon, &failure));
    EXPECT_EQ(failure.text(), "C:\\TRIBBS\\MWORK\\USERS.DAT");
  }
  TimeText logon;
  Failure failure;
  EXPECT_TRUE(ReadUserRecord(2, &logon, &failure));
  EXPECT_EQ(logon.size(), 5u);
  board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", std::string(300, 'x'));  // one and a part
  EXPECT_FALSE(ReadUserRecord(2, &logon, &failure));
}

}  // namespace
}  // namespace caldex
