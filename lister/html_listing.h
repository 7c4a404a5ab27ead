// The list as one self-contained web page: the ANSI bulletin as a caller
// sees it (code page 437's box characters, the sixteen PC colours, 80
// columns of a monospace font on black), then the same callers as a table,
// newest first, visually hidden but there for screen readers and search
// engines. The page loads nothing: no script, no style sheet, font or
// picture from elsewhere, and its Content-Security-Policy forbids loading
// anything. Every caller text is escaped, so it always shows as text.
//
// Above the screen stands the board's name when one is given, in the page's
// <title> too; below it, when the list last changed, in the host's local
// time.
#ifndef CALDEX_LISTER_HTML_LISTING_H_
#define CALDEX_LISTER_HTML_LISTING_H_

#include <string_view>

#include "common/banner.h"
#include "common/bounded_text.h"
#include "common/local_clock.h"
#include "list/caller_listing.h"

namespace caldex {

// A code page 437 text as HTML text, safe in element content and in quoted
// attribute values.
void PutHtmlText(std::string_view cp437, BoundedText* out);

// What the page says besides the list.
struct PageHeading {
  std::string_view title;  // the board's name, printable UTF-8; empty: none
  LocalInstant changed;    // the list's modification time (with listing.found)
};

// A page of this form for any list: its ANSI bulletin, the title without a
// board's name and the words after one, whether the list exists and when it
// changed, and what the changed line says without a list.
struct HtmlPage {
  std::string_view default_title = kUpdaterTitle;
  std::string_view title_suffix = ": the last callers";
  std::string_view none_yet = "No caller listed yet";
  std::string_view ansi_bulletin;
  PageHeading heading;
  bool found = false;
  int64_t modified = 0;
};

// The page with `table`, the list's hidden table as HTML, after the screen.
void WriteHtmlPage(const HtmlPage& page, std::string_view table, BoundedText* out);

// `ansi_bulletin` is the ANSI bulletin caldex writes for the same list.
void WriteHtmlListing(const Listing& listing, std::string_view ansi_bulletin,
                      const PageHeading& heading, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_HTML_LISTING_H_
