#include "lister/json_listing.h"

#include "common/local_clock.h"
#include "lister/cp437.h"

namespace caldex {

void PutJsonString(std::string_view cp437, BoundedText* out) {
  constexpr char kHex[] = "0123456789abcdef";
  out->PutChar('"');
  for (char c : cp437) {
    const uint8_t byte = static_cast<uint8_t>(c);
    const char16_t code = kCp437ToUnicode[byte];
    if (code == u'"' || code == u'\\') {
      out->PutChar('\\');
      out->PutChar(static_cast<char>(code));
    } else if (code < 0x20) {
      // The table gives no control characters; should it ever, they are escaped.
      out->Put("\\u00");
      out->PutChar(kHex[code >> 4]);
      out->PutChar(kHex[code & 0xF]);
    } else {
      PutCp437(byte, out);
    }
  }
  out->PutChar('"');
}

void PutJsonHead(bool found, int64_t modified, std::string_view array, BoundedText* out) {
  out->Put("{\n  \"modified\": ");
  if (found) {
    out->PutChar('"');
    PutIsoInstant(modified, out);
    out->PutChar('"');
  } else {
    out->Put("null");
  }
  out->Put(",\n  \"").Put(array).Put("\": [");
}

void WriteJsonListing(const Listing& listing, BoundedText* out) {
  PutJsonHead(listing.found, listing.modified, "callers", out);
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallerEntry& entry = NewestFirst(listing, i);
    out->Put(i == 0 ? "\n    {\"node\": " : ",\n    {\"node\": ");
    out->PutNumber(entry.node);
    out->Put(", \"name\": ");
    PutJsonString(ShownCallerText(entry.name).view(), out);
    out->Put(", \"city\": ");
    PutJsonString(ShownCallerText(entry.city).view(), out);
    out->Put(", \"rate\": ");
    out->PutNumber(entry.rate);
    out->Put(", \"logon\": ");
    PutJsonString(ShownCallerText(entry.logon).view(), out);
    out->Put(", \"logoff\": ");
    PutJsonString(ShownCallerText(entry.logoff).view(), out);
    out->PutChar('}');
  }
  out->Put(listing.list.count == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

}  // namespace caldex
