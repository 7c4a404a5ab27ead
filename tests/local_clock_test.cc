#include "common/local_clock.h"

#include <gtest/gtest.h>

namespace caldex {
namespace {

TEST(LocalClock, FormatsTwoDigitsEach) {
  EXPECT_EQ(FormatClockTime(7, 5).view(), "07:05");
  EXPECT_EQ(FormatClockTime(0, 0).view(), "00:00");
  EXPECT_EQ(FormatClockTime(23, 41).view(), "23:41");
}

}  // namespace
}  // namespace caldex
