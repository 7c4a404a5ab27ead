#include "common/ascii.h"

#include <gtest/gtest.h>

namespace caldex {
namespace {

TEST(UpperCopy, ChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCopy(CountedString<31>("abc xyz 09 {}\x82\x81 ABC")).view(),
            "ABC XYZ 09 {}\x82\x81 ABC");
}

TEST(SameIgnoringAsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(SameIgnoringAsciiCase("tribbs.sys", "TRIBBS.SYS"));
  EXPECT_FALSE(SameIgnoringAsciiCase("caf\x82", "CAF\x90"));  // code page 437 e-acute, E-acute
  EXPECT_FALSE(SameIgnoringAsciiCase("@", "`"));  // 0x40 and 0x60 differ by the case bit
  EXPECT_FALSE(SameIgnoringAsciiCase("ab", "abc"));
}

}  // namespace
}  // namespace caldex
