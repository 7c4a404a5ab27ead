#include "list/caller_listing.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

namespace caldex {
namespace {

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
