#include "updater/tz_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/libc_zone.h"

namespace caldex {
namespace {

// A table of POSIX rules against the C library, around every change from
// 2007 (for the rule without dates, which the C library takes from
// posixrules before that year) to 2100.
TEST(TzRule, PosixRulesMatchTheCLibrary) {
  const char* rules[] = {
      "UTC0",
      "JST-9",
      "IST-5:30",
      "<+0545>-5:45",
      "<-03>3",
      "EST5EDT,M3.2.0,M11.1.0",
      "EST5EDT",  // no dates: the United States' rules
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "AEST-10AEDT,M10.1.0,M4.1.0/3",  // southern hemisphere: across the new year
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",  // negative time of day
      "<+0330>-3:30<+0430>,J79/24,J263/24",
      "XXX3YYY2,J60,J300",            // Julian days never counting 29 February
      "WWW4VVV,59/1:30,300/2:15:10",  // zero-based days that do count it
      "HHH10HDT,M4.5.6/26,M10.5.6/26",
  };
  for (const char* rule : rules) {
    SCOPED_TRACE(rule);
    // "EST5EDT" is also a zone file; the others are not.
    const std::string as_zone = std::string(rule) == "EST5EDT" ? ",M3.2.0,M11.1.0" : "";
    LibcZone zone((std::string(rule) + as_zone).c_str());
    // Every change lies months from the next; bisection finds its second.
    constexpr int64_t kStep = 3 * 86400 + 3607;
    int changes = 0;
    long previous = LibcZone::At(1167609600).tm_gmtoff;  // 2007-01-01
    for (int64_t t = 1167609600; t < kYear2100 && !HasFailure(); t += kStep) {
      int32_t offset = 0;
      ASSERT_TRUE(PosixRuleOffsetAt(rule, t, &offset));
      EXPECT_EQ(offset, LibcZone::At(t).tm_gmtoff) << t;
      EXPECT_EQ(ClockFromOffset(t, offset), LibcZone::ClockAt(t)) << t;
      const long now = LibcZone::At(t).tm_gmtoff;
      if (now != previous) {
        ++changes;
        const int64_t high = LibcZone::ChangeBetween(t - kStep, t, previous);
        for (int64_t near = high - 1; near <= high + 1; ++near) {
          ASSERT_TRUE(PosixRuleOffsetAt(rule, near, &offset));
          EXPECT_EQ(offset, LibcZone::At(near).tm_gmtoff) << near;
        }
      }
      previous = now;
    }
    // Only the fixed offsets have no changes.
    const bool fixed =
        std::string(rule).find_first_of(",") == std::string::npos && std::string(rule) != "EST5EDT";
    EXPECT_EQ(changes == 0, fixed) << changes;
  }
}

TEST(TzRule, MalformedRulesAreRefused) {
  const char* rules[] = {"",
                         "UT0",
                         "EST",
                         "EST5EDT,M3.2.0",
                         "EST5EDT,M13.2.0,M11.1.0",
                         "EST5EDT,M3.6.0,M11.1.0",
                         "EST5EDT,M3.2.7,M11.1.0",
                         "EST25",
                         "<AB>0",
                         "EST5EDT,J0,J100",
                         "EST5EDT,M3.2.0,M11.1.0,",
                         "EST5:60",
                         "EST5EDT,M3.2.0/168,M11.1.0"};
  for (const char* rule : rules) {
    int32_t offset = 1;
    EXPECT_FALSE(PosixRuleOffsetAt(rule, 0, &offset)) << rule;
  }
}

}  // namespace
}  // namespace caldex
