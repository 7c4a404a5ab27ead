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
