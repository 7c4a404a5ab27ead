#include "lister/network_listing.h"

#include "common/caller_text.h"
#include "list/network_bulletin.h"
#include "lister/cp437.h"
#include "lister/csv_listing.h"
#include "lister/json_listing.h"

namespace caldex {
namespace {

constexpr size_t kColumns = 7;
constexpr std::string_view kNames[kColumns] = {"caller",   "board",  "date",   "time",
                                               "location", "system", "address"};

// A call's texts in the columns' order, without control bytes.
struct CallTexts {
  CountedString<60> text[kColumns];
};

CallTexts TextsOf(const NetworkCall& call) {
  CallTexts texts;
  texts.text[0] = CountedString<60>(WithoutControlBytes(call.caller).view());
  texts.text[1] = CountedString<60>(WithoutControlBytes(call.board).view());
  texts.text[2] = CountedString<60>(WithoutControlBytes(call.date).view());
  texts.text[3] = CountedString<60>(WithoutControlBytes(call.time).view());
  texts.text[4] = CountedString<60>(WithoutControlBytes(call.location).view());
  texts.text[5] = CountedString<60>(WithoutControlBytes(call.system).view());
  texts.text[6] = WithoutControlBytes(call.address);
  return texts;
}

const NetworkCall& NewestFirst(const NetworkListing& listing, size_t i) {
  return listing.list.calls[listing.list.count - 1 - i];
}

void PutShown(std::string_view cp437, TextEncoding encoding, BoundedText* out) {
  for (char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    if (encoding == TextEncoding::kUtf8) {
      PutCp437(byte, out);
    } else {
      out->PutChar(byte >= 32 && byte < 127 ? c : '?');
    }
  }
}

}  // namespace

void WriteNetworkJson(const NetworkListing& listing, BoundedText* out) {
  PutJsonHead(listing.found, listing.modified, "calls", out);
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallTexts texts = TextsOf(NewestFirst(listing, i));
    out->Put(i == 0 ? "\n    {" : ",\n    {");
    for (size_t column = 0; column < kColumns; ++column) {
      if (column > 0) out->Put(", ");
      out->PutChar('"').Put(kNames[column]).Put("\": ");
      PutJsonString(texts.text[column].view(), out);
    }
    out->PutChar('}');
  }
  out->Put(listing.list.count == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

void WriteNetworkCsv(const NetworkListing& listing, BoundedText* out) {
  out->Put("caller,board,date,time,location,system,address\r\n");
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallTexts texts = TextsOf(NewestFirst(listing, i));
    for (size_t column = 0; column < kColumns; ++column) {
      if (column > 0) out->PutChar(',');
      PutCsvField(texts.text[column].view(), out);
    }
    out->Put("\r\n");
  }
}

void WriteNetworkText(const NetworkListing& listing, TextEncoding encoding, BoundedText* out) {
  static constexpr std::string_view kHeadings[kColumns] = {"Caller",   "Board",  "Date",   "Time",
                                                           "Location", "System", "Address"};
  size_t widths[kColumns];
  for (size_t column = 0; column < kColumns; ++column) widths[column] = kHeadings[column].size();
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallTexts texts = TextsOf(listing.list.calls[i]);
    for (size_t column = 0; column < kColumns; ++column) {
      if (texts.text[column].size() > widths[column]) widths[column] = texts.text[column].size();
    }
  }
  const auto put_row = [&](const std::string_view* cells) {
    for (size_t column = 0; column < kColumns; ++column) {
      PutShown(cells[column], encoding, out);
      if (column + 1 < kColumns) out->Repeat(' ', widths[column] - cells[column].size() + 2);
    }
    out->PutChar('\n');
  };
  put_row(kHeadings);
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallTexts texts = TextsOf(NewestFirst(listing, i));
    std::string_view cells[kColumns];
    for (size_t column = 0; column < kColumns; ++column) cells[column] = texts.text[column].view();
    put_row(cells);
  }
}

void WriteNetworkAnsi(const NetworkListing& listing, BoundedText* out) {
  static char bulletin[kNetworkBulletinCapacity];
  out->Put(std::string_view(bulletin,
                            RenderAnsiNetworkBulletin(listing.list, bulletin, sizeof(bulletin))));
}

void WriteNetworkHtml(const NetworkListing& listing, const PageHeading& heading, BoundedText* out) {
  static char bulletin[kNetworkBulletinCapacity];
  static char table_text[64 * 1024];
  BoundedText table(table_text, sizeof(table_text));
  table.Put(
      "<table class=\"callers\">\n<caption>The network's last callers, newest first</caption>\n"
      "<thead><tr>");
  static constexpr std::string_view kHeadings[kColumns] = {"Caller",   "Board",  "Date",   "Time",
                                                           "Location", "System", "Address"};
  for (std::string_view heading_text : kHeadings) {
    table.Put("<th scope=\"col\">").Put(heading_text).Put("</th>");
  }
  table.Put("</tr></thead>\n<tbody>\n");
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallTexts texts = TextsOf(NewestFirst(listing, i));
    table.Put("<tr>");
    for (size_t column = 0; column < kColumns; ++column) {
      table.Put("<td>");
      PutHtmlText(texts.text[column].view(), &table);
      table.Put("</td>");
    }
    table.Put("</tr>\n");
  }
  table.Put("</tbody>\n</table>\n");
  HtmlPage page;
  page.default_title = kNetworkTitle;
  page.title_suffix = ": InterBBS last callers";
  page.none_yet = "No call from the network yet";
  page.ansi_bulletin = std::string_view(
      bulletin, RenderAnsiNetworkBulletin(listing.list, bulletin, sizeof(bulletin)));
  page.heading = heading;
  page.found = listing.found;
  page.modified = listing.modified;
  WriteHtmlPage(page, table.view(), out);
}

}  // namespace caldex
