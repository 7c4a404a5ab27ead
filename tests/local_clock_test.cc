#include "common/local_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace caldex {
namespace {

std::string Iso(int64_t seconds) {
  char text[40];
  BoundedText out(text, sizeof(text));
  PutIsoInstant(seconds, &out);
  return std::string(out.view());
}

TEST(LocalClock, InstantsAreIso8601InUtc) {
  EXPECT_EQ(Iso(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Iso(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(Iso(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(Iso(4102444799), "2099-12-31T23:59:59Z");
  // A file time from the future of a 32-bit clock.
  EXPECT_EQ(Iso(4294967296), "2106-02-07T06:28:16Z");
}

TEST(LocalClock, FormatsTwoDigitsEach) {
  EXPECT_EQ(FormatClockTime(7, 5).view(), "07:05");
  EXPECT_EQ(FormatClockTime(0, 0).view(), "00:00");
  EXPECT_EQ(FormatClockTime(23, 41).view(), "23:41");
}

}  // namespace
}  // namespace caldex
