#include "lister/text_listing.h"

#include <gtest/gtest.h>

#include <string>

namespace caldex {
namespace {

TEST(TextListing, TheLocaleDecidesTheEncoding) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    TextEncoding encoding;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, TextEncoding::kAscii},
      {nullptr, nullptr, "en_US.UTF-8", TextEncoding::kUtf8},
      {nullptr, nullptr, "de_DE.utf8@euro", TextEncoding::kUtf8},
      {"", "", "C.UTF-8", TextEncoding::kUtf8},
      {"C", nullptr, "en_US.UTF-8", TextEncoding::kAscii},
      {nullptr, "POSIX", "en_US.UTF-8", TextEncoding::kAscii},
      {nullptr, nullptr, "en_US.ISO-8859-1", TextEncoding::kAscii},
      {nullptr, nullptr, "en_US", TextEncoding::kAscii},
      {nullptr, nullptr, "xx.UTF-88888", TextEncoding::kAscii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalEncoding(c.lc_all, c.lc_ctype, c.lang), c.encoding)
        << (c.lang ? c.lang : "") << " " << (c.lc_all ? c.lc_all : "");
  }
}

// A Windows console's code page decides over the locale: 65001 is UTF-8,
// 437 and 850 the OEM code pages; any other, or no console (0), leaves
// what the locale says.
TEST(TextListing, TheConsolesCodePageDecidesTheEncoding) {
  struct Case {
    unsigned code_page;
    TextEncoding locale;
    TextEncoding encoding;
  };
  const Case cases[] = {
      {65001, TextEncoding::kAscii, TextEncoding::kUtf8},
      {437, TextEncoding::kUtf8, TextEncoding::kCp437},
      {850, TextEncoding::kAscii, TextEncoding::kCp850},
      {1252, TextEncoding::kUtf8, TextEncoding::kUtf8},
      {1252, TextEncoding::kAscii, TextEncoding::kAscii},
      {0, TextEncoding::kUtf8, TextEncoding::kUtf8},
      {0, TextEncoding::kAscii, TextEncoding::kAscii},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConsoleEncoding(c.code_page, c.locale), c.encoding) << c.code_page;
  }
}

// The caller "José Müller" of "Köln" with a box corner and a cent sign, in
// each encoding: the board's own bytes for code page 437, those of them
// that code page 850 shows alike, UTF-8, or ASCII with "?".
TEST(TextListing, EachEncodingShowsTheBoardsLettersAsItsConsoleDoes) {
  Listing listing;
  listing.list.count = 1;
  CallerEntry& entry = listing.list.slots[0];
  entry.node = 1;
  entry.name.Assign("Jos\x82 M\x81ller");
  entry.city.Assign("K\x94ln \xC9\x9B");
  entry.rate = 2400;
  entry.logon.Assign("10:00");
  entry.logoff.Assign("10:05");
  struct Case {
    TextEncoding encoding;
    std::string row;
  };
  const Case cases[] = {
      {TextEncoding::kCp437, "Jos\x82 M\x81ller  K\x94ln \xC9\x9B"},
      {TextEncoding::kCp850, "Jos\x82 M\x81ller  K\x94ln ??"},
      {TextEncoding::kUtf8, "José Müller  Köln ╔¢"},
      {TextEncoding::kAscii, "Jos? M?ller  K?ln ??"},
  };
  for (const Case& c : cases) {
    char text[1024];
    BoundedText out(text, sizeof(text));
    WriteTextListing(listing, c.encoding, &out);
    const std::string shown(out.view());
    EXPECT_NE(shown.find("   1  " + c.row), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace caldex
