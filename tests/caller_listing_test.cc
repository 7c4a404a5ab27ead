#include "lister/caller_listing.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

namespace caldex {
namespace {

std::string Iso(int64_t seconds) {
  char text[40];
  OutputBuffer out(text, sizeof(text));
  PutIsoInstant(seconds, &out);
  return std::string(out.view());
}

TEST(CallerListing, InstantsAreIso8601InUtc) {
  EXPECT_EQ(Iso(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Iso(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(Iso(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(Iso(4102444799), "2099-12-31T23:59:59Z");
  // Against the C library for a spread of instants, leap days included.
  for (int64_t t = -2208988800; t < 7258118400; t += 86400 * 37 + 3671) {
    const time_t instant = static_cast<time_t>(t);
    struct tm utc;
    gmtime_r(&instant, &utc);
    char expected[40];
    strftime(expected, sizeof(expected), "%Y-%m-%dT%H:%M:%SZ", &utc);
    ASSERT_EQ(Iso(t), expected) << t;
  }
}

}  // namespace
}  // namespace caldex
