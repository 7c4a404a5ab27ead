#include "lister/text_listing.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace caldex
