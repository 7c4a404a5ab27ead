/*
 * Checks the HTML page of the caller list by looking for exact pieces of markup in the rendered
 * text. Output goes through a BoundedText over a fixed char array, and the tests read it back with
 * view(). One test drives the text escaper alone; the others render whole pages, two of them
 * through PageOf, which varies the title, the local time and whether a list was found.
 */
#include "lister/html_listing.h"

#include <gtest/gtest.h>

#include <string>

#include "list/bulletin.h"

namespace caldex {
namespace {

TEST(HtmlListing, TextIsEscapedForContentAndAttributes) {
  struct Case {
    std::string cp437;
    std::string html;
  };
  // Input is CP437 bytes and output is UTF-8, so DA C4 BF becomes three box-drawing characters. An
  // ampersand is escaped even where it already starts an entity. The control-byte case passes its
  // length, 3, because a plain literal would end at the NUL.
  const Case cases[] = {
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"&'", "&quot;&amp;&#39;"},
      {"&amp;", "&amp;amp;"},
      {std::string("\0\x07\x1b", 3), "␀•←"},
      {"\xDA\xC4\xBF", "┌─┐"},
  };
  for (const Case& c : cases) {
    char text[256];
    BoundedText out(text, sizeof(text));
    PutHtmlText(c.cp437, &out);
    EXPECT_EQ(out.view(), c.html);
  }
}

TEST(HtmlListing, TheScreenLeavesOutTheBoardsTokensAndColoursEachRun) {
  static Listing listing;
  static char bulletin[kAnsiBufferSize];
  static char page[65536];
  BoundedText out(page, sizeof(page));
  // The renderer's return value is the bulletin's length, which bounds the view over the buffer.
  WriteHtmlListing(
      listing,
      std::string_view(bulletin, RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin))),
      PageHeading(), &out);
  const std::string html(out.view());
  // Without a closing @, the search also catches a token that has anything after MORE.
  EXPECT_EQ(html.find("@MORE"), std::string::npos);
  EXPECT_EQ(html.find("@CLS@"), std::string::npos);
  EXPECT_NE(html.find("<pre class=\"screen\" aria-hidden=\"true\"><span class=\"f11\">┌"),
            std::string::npos);
  EXPECT_NE(html.find("<span class=\"f10\">Caldex Last Ten Callers v2.10         </span>"
                      "<span class=\"f13\">A last ten callers bulletin for TriBBS </span>"),
            std::string::npos);
  EXPECT_NE(html.find("default-src 'none'"), std::string::npos);
}

// The page of a list with `title`, changed at 2026-07-01T12:34:56Z, which
// the local clock showed as `changed`.
std::string PageOf(bool found, std::string_view title, const LocalInstant& changed) {
  static Listing listing;
  static char page[65536];
  // The listing is static, so it is reset here to keep one call's values out of the next.
  listing = Listing();
  listing.found = found;
  listing.modified = 1782909296;
  BoundedText out(page, sizeof(page));
  WriteHtmlListing(listing, "", {title, changed}, &out);
  // Returns a copy, since the next call overwrites the static page buffer.
  return std::string(out.view());
}

TEST(HtmlListing, TheBoardsNameHeadsThePageEscaped) {
  const std::string named = PageOf(true, "Joe's <Night> & \"Owl\" \u263A", LocalInstant());
  EXPECT_NE(named.find("<title>Joe&#39;s &lt;Night&gt; &amp; &quot;Owl&quot; \u263A: the last "
                       "callers</title>"),
            std::string::npos);
  EXPECT_NE(named.find("<main>\n<h1 class=\"board\">Joe&#39;s &lt;Night&gt; &amp; &quot;Owl&quot; "
                       "\u263A</h1>\n<pre class=\"screen\""),
            std::string::npos);
  // Without a name, the heading is the bulletin's title, for screen readers only.
  const std::string plain = PageOf(true, "", LocalInstant());
  EXPECT_NE(plain.find("<title>Caldex Last Ten Callers v2.10</title>"), std::string::npos);
  EXPECT_NE(plain.find("<h1 class=\"callers\">Caldex Last Ten Callers v2.10</h1>"),
            std::string::npos);
  EXPECT_EQ(plain.find("class=\"board\">"), std::string::npos);
}

TEST(HtmlListing, SaysWhenTheListLastChangedInLocalTime) {
  struct Case {
    LocalInstant changed;
    bool found;
    std::string line;
  };
  // The seventh value is the offset in seconds east of UTC: 18:04:56 less 19800 (5 h 30 min) gives
  // 12:34:56Z. The visible time drops the seconds.
  const Case cases[] = {
      {{2026, 7, 1, 14, 34, 56, 7200, "CEST"},
       true,
       "<p class=\"changed\">Last changed <time datetime=\"2026-07-01T12:34:56Z\">2026-07-01 "
       "14:34 CEST</time></p>\n"},
      // A zone without an abbreviation to show is given by its offset.
      {{2026, 7, 1, 18, 4, 56, 19800, ""},
       true,
       "<time datetime=\"2026-07-01T12:34:56Z\">2026-07-01 18:04 UTC+05:30</time>"},
      {{2026, 7, 1, 1, 4, 56, -41400, ""},
       true,
       "<time datetime=\"2026-07-01T12:34:56Z\">2026-07-01 01:04 UTC-11:30</time>"},
      {{}, false, "<p class=\"changed\">No caller listed yet</p>\n"},
  };
  for (const Case& c : cases) {
    const std::string page = PageOf(c.found, "", c.changed);
    // The line must directly follow the screen block; the next check covers its wording.
    EXPECT_NE(page.find("</pre>\n" + std::string(c.found ? "<p class=\"changed\">Last" : "<p")),
              std::string::npos);
    EXPECT_NE(page.find(c.line), std::string::npos) << c.line;
  }
}

}  // namespace
}  // namespace caldex
