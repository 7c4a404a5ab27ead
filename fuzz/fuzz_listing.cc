// caldex-list's formats over any list bytes: every format fits its buffer,
// holds valid UTF-8 (the ANSI bulletin aside) and no control byte but its
// line ends, and the web page keeps every caller text out of its markup:
// its only '<' are those of its own tags. The first byte picks how much of
// the rest is fed to the ANSI screen directly, escape sequences and all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "list/bulletin.h"
#include "list/caller_listing.h"
#include "lister/ansi_screen.h"
#include "lister/csv_listing.h"
#include "lister/html_listing.h"
#include "lister/json_listing.h"
#include "lister/lister.h"
#include "lister/text_listing.h"

namespace {

bool ValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

bool OnlyLineEndControls(std::string_view text, bool carriage_returns) {
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\n' || (carriage_returns && byte == '\r')) continue;
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Every '<' opens one of the page's own tags.
bool MarkupIsOwn(std::string_view html) {
  constexpr std::string_view kTags[] = {
      "<!DOCTYPE", "<html",   "</html", "<head",   "</head", "<meta",   "<title",   "</title",
      "<style",    "</style", "<body",  "</body",  "<main",  "</main",  "<h1",      "</h1",
      "<pre",      "</pre",   "<span",  "</span",  "<table", "</table", "<caption", "</caption",
      "<time",     "</time",  "<thead", "</thead", "<tbody", "</tbody", "<tr",      "</tr",
      "<th",       "</th",    "<td",    "</td",    "<p",     "</p"};
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    bool known = false;
    for (std::string_view tag : kTags) {
      if (html.substr(at, tag.size()) == tag) {
        const char after = at + tag.size() < html.size() ? html[at + tag.size()] : '\0';
        known = after == '>' || after == ' ' || after == '\n';
        if (known) break;
      }
    }
    if (!known) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::Listing listing;
  static char output[caldex::kListingOutputCapacity];
  static char bulletin[caldex::kAnsiBufferSize];
  static caldex::AnsiScreen screen;
  if (size == 0) return 0;
  const size_t raw_screen = data[0] % 4 == 0 ? size - 1 : 0;
  caldex::PaintAnsi(std::string_view(reinterpret_cast<const char*>(data + 1), raw_screen), &screen);
  FUZZ_CHECK(screen.rows <= caldex::AnsiScreen::kMaxRows);

  listing = caldex::Listing();
  listing.found = true;
  listing.modified = static_cast<int64_t>(size) * 86399 - 4000000000;
  caldex::DecodeCallerList(data + 1, size - 1, &listing.list);
  const std::string_view ansi(bulletin,
                              caldex::RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin)));

  for (int format = 0; format < 5; ++format) {
    caldex::BoundedText out(output, sizeof(output));
    switch (format) {
      case 0:
        caldex::WriteJsonListing(listing, &out);
        break;
      case 1:
        caldex::WriteCsvListing(listing, &out);
        break;
      case 2:
        caldex::WriteTextListing(listing, caldex::TextEncoding::kUtf8, &out);
        break;
      case 3:
        caldex::WriteTextListing(listing, caldex::TextEncoding::kAscii, &out);
        break;
      default:
        // Half the pages carry a board's name that is markup itself.
        caldex::WriteHtmlListing(listing, ansi,
                                 {size % 2 == 0 ? "<b>O'Neil & \"Sons\" \u263A</b>" : "",
                                  caldex::LocalInstantOf(listing.modified)},
                                 &out);
        FUZZ_CHECK(MarkupIsOwn(out.view()));
        break;
    }
    FUZZ_CHECK(!out.overflowed());
    FUZZ_CHECK(ValidUtf8(out.view()));
    FUZZ_CHECK(OnlyLineEndControls(out.view(), format == 1));
  }
  return 0;
}
