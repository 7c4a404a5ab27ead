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
      {"\r\n", "'♪◙"},
      {"\x94", "ö"},
  };
  for (const Case& c : cases) {
    char text[256];
    BoundedText out(text, sizeof(text));
    PutCsvField(c.cp437, &out);
    EXPECT_EQ(out.view(), c.csv);
  }
}

// A cell a spreadsheet would run as a formula gets a leading quote, inside
// the double quotes where the cell needs them.
TEST(CsvListing, CellsASpreadsheetWouldRunBecomeText) {
  struct Case {
    std::string cp437;
    std::string csv;
  };
  const Case cases[] = {
      {"=HYPERLINK(\"http://x.invalid\",\"CLICK\")",
       "\"'=HYPERLINK(\"\"http://x.invalid\"\",\"\"CLICK\"\")\""},
      {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1", "'○'=1"},  // a tab also starts a cell where tabs split
      {"\r=1", "'♪=1"},
      {"=", "'="},
      // Only the first character of a cell counts.
      {"A=B", "A=B"},
      {" =1", " =1"},
      {"'=1", "'=1"},
      // A spreadsheet that splits on ";" or tabs starts a cell after either.
      {"X;=cmd|' /C calc'!A0", "X;'=cmd|' /C calc'!A0"},
      {"X;+1;-2;@A", "X;'+1;'-2;'@A"},
      {"X\t=1", "X○'=1"},
      {";=1", ";'=1"},
      {"X;;=1", "X;;'=1"},
      {"X; =1", "X; =1"},
      {"A;B", "A;B"},
      {"X,;=1", "\"X,;'=1\""},
  };
  for (const Case& c : cases) {
    char text[256];
    BoundedText out(text, sizeof(text));
    PutCsvField(c.cp437, &out);
    EXPECT_EQ(out.view(), c.csv) << c.cp437;
  }
}

}  // namespace
}  // namespace caldex
