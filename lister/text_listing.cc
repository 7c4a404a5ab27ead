#include "lister/text_listing.h"

#include <string_view>

#include "common/slice.h"
#include "lister/cp437.h"

namespace caldex {
namespace {

constexpr size_t kGap = 2;

size_t Digits(unsigned value) {
  size_t n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

// Code page 850 keeps code page 437's letters 128 to 175 but for four
// signs: 155, 157, 158 and 169 (cent, yen, peseta, reversed not).
bool SameInCp850(uint8_t byte) {
  return byte >= 128 && byte <= 175 && byte != 155 && byte != 157 && byte != 158 && byte != 169;
}

void PutText(std::string_view cp437, TextEncoding encoding, BoundedText* out) {
  for (char c : cp437) {
    const uint8_t byte = static_cast<uint8_t>(c);
    const bool printable_ascii = byte >= 32 && byte < 127;
    switch (encoding) {
      case TextEncoding::kUtf8:
        PutCp437(byte, out);
        break;
      case TextEncoding::kCp437:
        out->PutChar(printable_ascii || byte >= 128 ? c : '?');
        break;
      case TextEncoding::kCp850:
        out->PutChar(printable_ascii || SameInCp850(byte) ? c : '?');
        break;
      case TextEncoding::kAscii:
        out->PutChar(printable_ascii ? c : '?');
        break;
    }
  }
}

// A text left-aligned in `width` columns, then the gap to the next column.
void PutLeft(std::string_view cp437, size_t width, TextEncoding encoding, BoundedText* out) {
  PutText(cp437, encoding, out);
  out->Repeat(' ', width - cp437.size() + kGap);
}

bool IsUtf8Name(std::string_view charset) {
  // "UTF-8", "utf8", "UTF8" and so on, after the dot of "en_US.UTF-8".
  char folded[8];
  size_t n = 0;
  for (char c : charset) {
    if (c == '@') break;
    if (c == '-' || c == '_') continue;
    if (n == sizeof(folded)) return false;
    folded[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string_view(folded, n) == "utf8";
}

}  // namespace

TextEncoding TerminalEncoding(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* locale = nullptr;
  for (const char* setting : {lc_all, lc_ctype, lang}) {
    if (setting != nullptr && setting[0] != '\0') {
      locale = setting;
      break;
    }
  }
  if (locale == nullptr) return TextEncoding::kAscii;
  const std::string_view name(locale);
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) return TextEncoding::kAscii;
  return IsUtf8Name(Slice(name, dot + 1)) ? TextEncoding::kUtf8 : TextEncoding::kAscii;
}

TextEncoding ConsoleEncoding(unsigned code_page, TextEncoding otherwise) {
  switch (code_page) {
    case 65001:
      return TextEncoding::kUtf8;
    case 437:
      return TextEncoding::kCp437;
    case 850:
      return TextEncoding::kCp850;
    default:
      return otherwise;
  }
}

void WriteTextListing(const Listing& listing, TextEncoding encoding, BoundedText* out) {
  size_t node_width = 4;
  size_t name_width = 4;
  size_t city_width = 4;
  size_t rate_width = 5;
  size_t logon_width = 5;
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallerEntry& entry = listing.list.slots[i];
    if (Digits(entry.node) > node_width) node_width = Digits(entry.node);
    const size_t name_size = ShownCallerText(entry.name).size();
    const size_t city_size = ShownCallerText(entry.city).size();
    if (name_size > name_width) name_width = name_size;
    if (city_size > city_width) city_width = city_size;
    const size_t logon_size = ShownCallerText(entry.logon).size();
    if (logon_size > logon_width) logon_width = logon_size;
  }
  out->Put("Node");
  out->Repeat(' ', node_width - 4 + kGap);
  PutLeft("Name", name_width, encoding, out);
  PutLeft("City", city_width, encoding, out);
  PutLeft("Rate", rate_width, encoding, out);
  PutLeft("Logon", logon_width, encoding, out);
  out->Put("Logoff\n");
  for (size_t i = 0; i < listing.list.count; ++i) {
    const CallerEntry& entry = NewestFirst(listing, i);
    out->Repeat(' ', node_width - Digits(entry.node));
    out->PutNumber(entry.node);
    out->Repeat(' ', kGap);
    PutLeft(ShownCallerText(entry.name).view(), name_width, encoding, out);
    PutLeft(ShownCallerText(entry.city).view(), city_width, encoding, out);
    if (entry.rate == 0) {
      PutLeft("LOCAL", rate_width, encoding, out);
    } else {
      out->PutNumber(entry.rate);
      out->Repeat(' ', rate_width - Digits(entry.rate) + kGap);
    }
    PutLeft(ShownCallerText(entry.logon).view(), logon_width, encoding, out);
    PutText(ShownCallerText(entry.logoff).view(), encoding, out);
    out->PutChar('\n');
  }
}

}  // namespace caldex
