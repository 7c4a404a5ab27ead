#include "lister/json_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace caldex {
namespace {

TEST(JsonListing, StringsEscapeQuotesAndBackslashesAndShowEveryOtherByte) {
  struct Case {
    std::string cp437;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"SAY \"HI\"", "\"SAY \\\"HI\\\"\""},
      {"C:\\BBS", "\"C:\\\\BBS\""},
      {"\r\n\t", "\"♪◙○\""},
      {std::string("\0\x1b\x7f", 3), "\"␀←⌂\""},
      {"\x82\xC4\xFF", "\"é─\u00A0\""},
      {"</script>", "\"</script>\""},
  };
  for (const Case& c : cases) {
    char text[256];
    BoundedText out(text, sizeof(text));
    PutJsonString(c.cp437, &out);
    EXPECT_EQ(out.view(), c.json);
  }
}

}  // namespace
}  // namespace caldex
