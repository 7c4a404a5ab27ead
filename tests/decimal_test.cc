#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace caldex {
namespace {

struct DecimalCase {
  std::string_view text;
  uint32_t low;
  uint32_t high;
  bool accepted;
  uint32_t value;
};

TEST(ParseDecimal, TakesOnlyDigitsWithinTheRange) {
  constexpr DecimalCase kCases[] = {
      {"0", 0, 9, true, 0},
      {"7", 0, 9, true, 7},
      {"9", 0, 9, true, 9},
      {"10", 0, 9, false, 0},
      {"007", 0, 9, true, 7},  // leading zeros are the caller's to refuse
      {"1980", 1980, 2099, true, 1980},
      {"1979", 1980, 2099, false, 0},
      {"2099", 1980, 2099, true, 2099},
      {"2100", 1980, 2099, false, 0},
      {"0", 1, 86400, false, 0},
      {"", 0, 9, false, 0},
      {"+1", 0, 9, false, 0},
      {"-1", 0, 9, false, 0},
      {" 1", 0, 9, false, 0},
      {"1 ", 0, 9, false, 0},
      {"1a", 0, 99, false, 0},
      {"1:2", 0, 999, false, 0},
      {"4294967295", 0, UINT32_MAX, true, UINT32_MAX},
      {"4294967296", 0, UINT32_MAX, false, 0},   // one past the type
      {"42949672950", 0, UINT32_MAX, false, 0},  // would wrap to a small value
      {"99999999999999999999", 0, UINT32_MAX, false, 0},
      {"0000000000000000000042", 0, 99, true, 42},
  };
  for (const DecimalCase& c : kCases) {
    SCOPED_TRACE(c.text);
    uint32_t value = 12345;
    EXPECT_EQ(ParseDecimal(c.text, c.low, c.high, &value), c.accepted);
    EXPECT_EQ(value, c.accepted ? c.value : 12345u);  // untouched when refused
  }
}

TEST(ParseDecimal, ReachesTheEndsOfWideAndSignedTypes) {
  uint64_t wide = 0;
  EXPECT_TRUE(
      ParseDecimal(std::string_view("18446744073709551615"), uint64_t{0}, UINT64_MAX, &wide));
  EXPECT_EQ(wide, UINT64_MAX);
  EXPECT_FALSE(
      ParseDecimal(std::string_view("18446744073709551616"), uint64_t{0}, UINT64_MAX, &wide));
  int number = 0;
  EXPECT_TRUE(ParseDecimal(std::string_view("2147483647"), 0, INT32_MAX, &number));
  EXPECT_EQ(number, INT32_MAX);
  EXPECT_FALSE(ParseDecimal(std::string_view("2147483648"), 0, INT32_MAX, &number));
  EXPECT_FALSE(ParseDecimal(std::string_view("-5"), -9, 9, &number));
}

static_assert([] {
  int value = 0;
  return ParseDecimal(std::string_view("23"), 0, 23, &value) && value == 23;
}());

TEST(ParseInteger, ReadsTheNumberAtTheStartOfTheLine) {
  const struct {
    const char* line;
    int32_t value;
  } cases[] = {
      {"42", 42},    {"   42", 42},      {"\t7", 7},        {"+15", 15},       {"-15", -15},
      {"$FF", 255},  {"$ff", 255},       {"-$10", -16},     {"12abc", 12},     {"12 34", 12},
      {"", 0},       {"abc", 0},         {"$", 0},          {"-", 0},          {"$1G", 1},
      {"00042", 42}, {"115200", 115200}, {"4294967297", 1}, {"$FFFFFFFF", -1}, {" - 5", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseInteger(c.line), c.value) << '"' << c.line << '"';
}

TEST(ParseInteger, SixteenBitFieldsKeepTheLowBitsAsSigned) {
  const struct {
    const char* line;
    int16_t value;
  } cases[] = {
      {"32767", 32767}, {"32768", -32768}, {"65535", -1},     {"65536", 0},
      {"65636", 100},   {"-32769", 32767}, {"$8000", -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(Low16Signed(ParseInteger(c.line)), c.value) << c.line;
}

}  // namespace
}  // namespace caldex
