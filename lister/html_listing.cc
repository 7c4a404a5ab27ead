#include "lister/html_listing.h"

#include "common/banner.h"
#include "common/slice.h"
#include "list/bulletin.h"
#include "lister/ansi_screen.h"
#include "lister/cp437.h"

namespace caldex {
namespace {

// The sixteen PC colours as a VGA card shows them.
constexpr std::string_view kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
    "style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<meta name=\"color-scheme\" content=\"dark\">\n";

constexpr std::string_view kStyle =
    "<style>\n"
    "html, body { margin: 0; background: #000; color: #aaaaaa; }\n"
    ".screen { margin: 0; padding: 0; width: 80ch; font-family: \"DejaVu Sans Mono\", "
    "\"Liberation Mono\", Consolas, monospace; font-size: 16px; line-height: 16px; "
    "white-space: pre; font-variant-ligatures: none; }\n"
    ".board, .changed { margin: 0; padding: 0; width: 80ch; font-family: \"DejaVu Sans Mono\", "
    "\"Liberation Mono\", Consolas, monospace; font-size: 16px; line-height: 16px; "
    "font-weight: normal; }\n"
    ".board { color: #ffffff; }\n"
    ".callers { position: absolute; width: 1px; height: 1px; margin: -1px; padding: 0; "
    "overflow: hidden; clip: rect(0 0 0 0); clip-path: inset(50%); white-space: nowrap; "
    "border: 0; }\n";

// The board acts on its display tokens (clearing the screen, pausing)
// instead of showing them; the opening ones have a line of their own.
std::string_view StripTokens(std::string_view bulletin) {
  constexpr std::string_view kLineEnd = "\r\n";
  if (Slice(bulletin, 0, kOpeningTokens.size()) == kOpeningTokens &&
      Slice(bulletin, kOpeningTokens.size(), kLineEnd.size()) == kLineEnd) {
    bulletin.remove_prefix(kOpeningTokens.size() + kLineEnd.size());
  }
  if (bulletin.size() >= kClosingTokens.size() &&
      Slice(bulletin, bulletin.size() - kClosingTokens.size()) == kClosingTokens) {
    bulletin.remove_suffix(kClosingTokens.size());
  }
  return bulletin;
}

void PutHtmlByte(uint8_t byte, BoundedText* out) {
  switch (kCp437ToUnicode[byte]) {
    case u'<':
      out->Put("&lt;");
      break;
    case u'>':
      out->Put("&gt;");
      break;
    case u'&':
      out->Put("&amp;");
      break;
    case u'"':
      out->Put("&quot;");
      break;
    case u'\'':
      out->Put("&#39;");
      break;
    default:
      PutCp437(byte, out);
  }
}

// The board's name, UTF-8 the command line checked, escaped like the
// caller texts.
void PutHtmlUtf8(std::string_view utf8, BoundedText* out) {
  for (char c : utf8) {
    switch (c) {
      case '<':
        out->Put("&lt;");
        break;
      case '>':
        out->Put("&gt;");
        break;
      case '&':
        out->Put("&amp;");
        break;
      case '"':
        out->Put("&quot;");
        break;
      case '\'':
        out->Put("&#39;");
        break;
      default:
        out->PutChar(c);
    }
  }
}

// When the list last changed, visibly, in the host's local time; the
// <time> element gives the instant in UTC as well.
void PutChanged(bool found, int64_t modified, const LocalInstant& changed,
                std::string_view none_yet, BoundedText* out) {
  out->Put("<p class=\"changed\">");
  if (found) {
    out->Put("Last changed <time datetime=\"");
    PutIsoInstant(modified, out);
    out->Put("\">");
    PutLocalInstant(changed, out);
    out->Put("</time>");
  } else {
    out->Put(none_yet);
  }
  out->Put("</p>\n");
}

void PutColourClasses(uint8_t fg, uint8_t bg, BoundedText* out) {
  out->Put("<span class=\"f");
  out->PutNumber(fg);
  if (bg != 0) {
    out->Put(" b");
    out->PutNumber(bg);
  }
  out->Put("\">");
}

void PutScreen(const AnsiScreen& screen, BoundedText* out) {
  out->Put("<pre class=\"screen\" aria-hidden=\"true\">");
  for (size_t row = 0; row < screen.rows; ++row) {
    if (row > 0) out->PutChar('\n');
    const ScreenCell* cells = screen.cells[row];
    size_t column = 0;
    while (column < screen.row_length[row]) {
      const uint8_t fg = cells[column].fg;
      const uint8_t bg = cells[column].bg;
      PutColourClasses(fg, bg, out);
      for (; column < screen.row_length[row] && cells[column].fg == fg && cells[column].bg == bg;
           ++column) {
        PutHtmlByte(cells[column].byte, out);
      }
      out->Put("</span>");
    }
  }
  out->Put("</pre>\n");
}

void PutCell(std::string_view tag, std::string_view cp437, BoundedText* out) {
  out->PutChar('<');
  out->Put(tag);
  out->PutChar('>');
  PutHtmlText(cp437, out);
  out->Put("</");
  out->Put(tag);
  out->PutChar('>');
}

void PutTable(const Listing& listing, BoundedText* out) {
  out->Put("<table class=\"callers\">\n<caption>The last callers, newest first");
  if (listing.found) {
    out->Put(", as of <time datetime=\"");
    PutIsoInstant(listing.modified, out);
    out->Put("\">");
    PutIsoInstant(listing.modified, out);
    out->Put("</time>");
  }
  out->Put(
      "</caption>\n<thead><tr><th scope=\"col\">Node</th><th scope=\"col\">Name</th>"
      "<th scope=\"col\">City</th><th scope=\"col\">Rate</th><th scope=\"col\">Logon</th>"
      "<th scope=\"col\">Logoff</th></tr></thead>\n<tbody>\n");
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallerEntry& entry = NewestFirst(listing, i);
    out->Put("<tr><td>");
    out->PutNumber(entry.node);
    out->Put("</td>");
    PutCell("td", ShownCallerText(entry.name).view(), out);
    PutCell("td", ShownCallerText(entry.city).view(), out);
    out->Put("<td>");
    if (entry.rate == 0) {
      out->Put("LOCAL");
    } else {
      out->PutNumber(entry.rate);
    }
    out->Put("</td>");
    PutCell("td", ShownCallerText(entry.logon).view(), out);
    PutCell("td", ShownCallerText(entry.logoff).view(), out);
    out->Put("</tr>\n");
  }
  out->Put("</tbody>\n</table>\n");
}

}  // namespace

void PutHtmlText(std::string_view cp437, BoundedText* out) {
  for (char c : cp437) PutHtmlByte(static_cast<uint8_t>(c), out);
}

namespace {

// The page around a list: the head, the bulletin's screen, the changed
// line and the list's table, which `put_table` writes.
template <typename PutTableFunction>
void PutPage(const HtmlPage& page, PutTableFunction put_table, BoundedText* out) {
  static AnsiScreen screen;
  PaintAnsi(StripTokens(page.ansi_bulletin), &screen);
  out->Put(kHead);
  out->Put("<title>");
  if (page.heading.title.empty()) {
    out->Put(page.default_title);
  } else {
    PutHtmlUtf8(page.heading.title, out);
    out->Put(page.title_suffix);
  }
  out->Put("</title>\n");
  out->Put(kStyle);
  for (uint8_t colour = 0; colour < 16; ++colour) {
    out->Put(".f");
    out->PutNumber(colour);
    out->Put(" { color: ");
    out->Put(kPalette[colour]);
    out->Put("; }\n");
  }
  for (uint8_t colour = 1; colour < 16; ++colour) {
    out->Put(".b");
    out->PutNumber(colour);
    out->Put(" { background: ");
    out->Put(kPalette[colour]);
    out->Put("; }\n");
  }
  out->Put("</style>\n</head>\n<body>\n<main>\n");
  // Without a name the heading is for screen readers only: the screen's
  // own title row says the rest.
  if (page.heading.title.empty()) {
    out->Put("<h1 class=\"callers\">");
    out->Put(page.default_title);
  } else {
    out->Put("<h1 class=\"board\">");
    PutHtmlUtf8(page.heading.title, out);
  }
  out->Put("</h1>\n");
  PutScreen(screen, out);
  PutChanged(page.found, page.modified, page.heading.changed, page.none_yet, out);
  put_table();
  out->Put("</main>\n</body>\n</html>\n");
}

}  // namespace

void WriteHtmlListing(const Listing& listing, std::string_view ansi_bulletin,
                      const PageHeading& heading, BoundedText* out) {
  HtmlPage page;
  page.ansi_bulletin = ansi_bulletin;
  page.heading = heading;
  page.found = listing.found;
  page.modified = listing.modified;
  PutPage(
      page, [&]() { PutTable(listing, out); }, out);
}

void WriteHtmlPage(const HtmlPage& page, std::string_view table, BoundedText* out) {
  PutPage(
      page, [&]() { out->Put(table); }, out);
}

}  // namespace caldex
