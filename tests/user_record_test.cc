#include "updater/user_record.h"

#include <gtest/gtest.h>

#include <string>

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
