#include "lister/csv_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace caldex {
namespace {

TEST(CsvListing, FieldsAreQuotedOnlyWhereTheyMustBe) {
  struct Case {
    std::string cp437;
    std::string csv;
  };
  const Case cases[] = {
      {"", ""},
      {"PORTLAND OR", "PORTLAND OR"},
      {"PORTLAND, OR", "\"PORTLAND, OR\""},
      {"THE \"DOC\"", "\"THE \"\"DOC\"\"\""},
      {"\"", "\"\"\"\""},
      {"  SPACES  ", "  SPACES  "},
      {"\r\n", "♪◙"},
      {"\x94", "ö"},
  };
  for (const Case& c : cases) {
    char text[256];
    OutputBuffer out(text, sizeof(text));
    PutCsvField(c.cp437, &out);
    EXPECT_EQ(out.view(), c.csv);
  }
}

}  // namespace
}  // namespace caldex
