#include "lister/html_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "updater/bulletins.h"

namespace caldex {
namespace {

TEST(HtmlListing, TextIsEscapedForContentAndAttributes) {
  struct Case {
    std::string cp437;
    std::string html;
  };
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"&'", "&quot;&amp;&#39;"},
      {"&amp;", "&amp;amp;"},
      {std::string("\0\x07\x1b", 3), "␀•←"},
      {"\xDA\xC4\xBF", "┌─┐"},
  };
  for (const Case& c : cases) {
    char text[256];
    OutputBuffer out(text, sizeof(text));
    PutHtmlText(c.cp437, &out);
    EXPECT_EQ(out.view(), c.html);
  }
}

TEST(HtmlListing, TheScreenLeavesOutTheBoardsTokensAndColoursEachRun) {
  static Listing listing;
  static char bulletin[kAnsiBufferSize];
  static char page[65536];
  OutputBuffer out(page, sizeof(page));
  WriteHtmlListing(
      listing,
      std::string_view(bulletin, RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin))),
      &out);
  const std::string html(out.view());
  EXPECT_EQ(html.find("@MORE"), std::string::npos);
  EXPECT_EQ(html.find("@CLS@"), std::string::npos);
  EXPECT_NE(html.find("<pre class=\"screen\" aria-hidden=\"true\"><span class=\"f11\">┌"),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"f10\">Caldex Last Ten Callers v2.10         </span>"
                      "<span class=\"f13\">A last ten callers bulletin for TriBBS </span>"),
            std::string::npos);
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
}

}  // namespace
}  // namespace caldex
