#include "lister/csv_listing.h"

#include "lister/cp437.h"

namespace caldex {

namespace {

// A spreadsheet runs a cell that begins with one of these as a formula
// (=HYPERLINK(...), +cmd|...); some skip a leading tab or CR and run what
// follows. A leading ' makes the cell plain text.
bool StartsFormula(char c) {
  switch (c) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

// One set to split its cells on ";" or on tabs starts a new cell after
// either, inside a quoted field too: what follows must not start a formula
// there either.
bool SplitsCells(char c) {
  return c == ';' || c == '\t';
}

}  // namespace

void PutCsvField(std::string_view cp437, BoundedText* out) {
  bool quoted = false;
  for (char c : cp437) {
    const char16_t code = kCp437ToUnicode[static_cast<uint8_t>(c)];
    if (code == u',' || code == u'"' || code == u'\r' || code == u'\n') quoted = true;
  }
  if (quoted) out->PutChar('"');
  bool cell_start = true;
  for (char c : cp437) {
    if (cell_start && StartsFormula(c)) out->PutChar('\'');
    cell_start = SplitsCells(c);
    const uint8_t byte = static_cast<uint8_t>(c);
    if (kCp437ToUnicode[byte] == u'"') out->PutChar('"');
    PutCp437(byte, out);
  }
  if (quoted) out->PutChar('"');
}

void WriteCsvListing(const Listing& listing, BoundedText* out) {
  out->Put("node,name,city,rate,logon,logoff\r\n");
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallerEntry& entry = NewestFirst(listing, i);
    out->PutNumber(entry.node);
    out->PutChar(',');
    PutCsvField(ShownCallerText(entry.name).view(), out);
    out->PutChar(',');
    PutCsvField(ShownCallerText(entry.city).view(), out);
    out->PutChar(',');
    out->PutNumber(entry.rate);
    out->PutChar(',');
    PutCsvField(ShownCallerText(entry.logon).view(), out);
    out->PutChar(',');
    PutCsvField(ShownCallerText(entry.logoff).view(), out);
    out->Put("\r\n");
  }
}

}  // namespace caldex
