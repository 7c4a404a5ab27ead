// Text in a fixed buffer: what does not fit is dropped and remembered, and a
// text that owns its buffer copies its text, never its neighbour's buffer.
#include "common/bounded_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace caldex {
namespace {

TEST(BoundedTextTest, WhatDoesNotFitIsDroppedAndRemembered) {
  char buffer[8];
  BoundedText text(buffer, sizeof(buffer));
  text.Put("LAST").PutChar(' ').Put("TEN");
  EXPECT_EQ(text.view(), "LAST TEN");
  EXPECT_FALSE(text.overflowed());
  text.PutChar('!');
  EXPECT_EQ(text.view(), "LAST TEN");
  EXPECT_TRUE(text.overflowed());
  text.Clear();
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(text.overflowed());
  // A number that does not fit keeps its leading digits.
  text.Put("rate ").PutNumber(14400);
  EXPECT_EQ(text.view(), "rate 144");
  EXPECT_TRUE(text.overflowed());
}

TEST(BoundedTextTest, NumbersInDecimal) {
  struct Case {
    uint64_t value;
    size_t width;
    std::string text;
  };
  for (const Case& c :
       {Case{0, 1, "0"}, Case{7, 2, "07"}, Case{2026, 4, "2026"}, Case{5, 0, "5"},
        Case{123, 2, "123"}, Case{std::numeric_limits<uint64_t>::max(), 1, "18446744073709551615"},
        Case{1, 25, "00000000000000000001"}}) {
    FixedText<32> text;
    text.PutNumber(c.value, c.width);
    EXPECT_EQ(text.view(), c.text) << c.value << " width " << c.width;
  }
  FixedText<32> text;
  text.PutSigned(-42).PutChar(' ').PutSigned(std::numeric_limits<int64_t>::min());
  EXPECT_EQ(text.view(), "-42 -9223372036854775808");
}

TEST(BoundedTextTest, ACopyHoldsItsOwnText) {
  FixedText<4> original("NODE");
  original.PutChar('1');
  FixedText<4> copy(original);
  original.Clear();
  original.Put("X");
  EXPECT_EQ(copy.view(), "NODE");
  EXPECT_TRUE(copy.overflowed());
  copy = original;
  EXPECT_EQ(copy.view(), "X");
  EXPECT_FALSE(copy.overflowed());
  copy.Put("YZ");
  EXPECT_EQ(original.view(), "X");
  EXPECT_EQ(copy.view(), "XYZ");
}

}  // namespace
}  // namespace caldex
