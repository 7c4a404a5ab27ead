#include "lister/caller_listing.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

namespace caldex {
namespace {

std::string Iso(int64_t seconds) {
  char text[40];
  BoundedText out(text, sizeof(text));
  PutIsoInstant(seconds, &out);
  return std::string(out.view());
}

TEST(CallerListing, InstantsAreIso8601InUtc) {
  EXPECT_EQ(Iso(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Iso(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(Iso(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(Iso(4102444799), "2099-12-31T23:59:59Z");
  // A file time from the future of a 32-bit clock.
  EXPECT_EQ(Iso(4294967296), "2106-02-07T06:28:16Z");
}

TEST(CallerListing, CallerTextsLoseTheirControlBytes) {
  struct Case {
    std::string stored;
    std::string shown;
  };
  const Case cases[] = {
      {"PLAIN NAME", "PLAIN NAME"},
      {"\x1b[2J\x1b[HEVIL", "[2J[HEVIL"},
      {std::string("A\0B\x01\x07\x08\t\n\r\x1a\x1f\x7f"
                   "C",
                   13),
       "ABC"},
      // Code page 437's letters and box characters stay.
      {"M\x81NCHEN \xC9\xCD\xBB \xFF", "M\x81NCHEN \xC9\xCD\xBB \xFF"},
      {std::string(31, '\x1b'), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShownCallerText(EntryText(c.stored)).view(), c.shown) << c.stored;
  }
}

}  // namespace
}  // namespace caldex
