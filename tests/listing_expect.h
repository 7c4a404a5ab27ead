// What the tests expect of caldex-list's output, worked out independently of
// its code: code page 437 through the C library's iconv (the printable
// bytes) and the PC's glyphs for the control bytes; a CSV reader after RFC
// 4180; the HTML character references a page may hold.
#ifndef CALDEX_TESTS_LISTING_EXPECT_H_
#define CALDEX_TESTS_LISTING_EXPECT_H_

#include <iconv.h>

#include <string>
#include <vector>

namespace caldex::testing {

// The glyphs the PC shows for bytes 0 to 31 (0 shows as a blank, given as
// U+2400 so that it stays apart from the blank) and for byte 127.
inline const std::vector<std::string>& ControlGlyphs() {
  static const std::vector<std::string> glyphs = {
      "␀", "☺", "☻", "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀", "♪", "♫", "☼",
      "►", "◄", "↕", "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟", "↔", "▲", "▼"};
  return glyphs;
}

inline std::string IconvCp437(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "CP437");
  char in[1] = {static_cast<char>(byte)};
  char out[8] = {};
  char* in_ptr = in;
  char* out_ptr = out;
  size_t in_left = 1;
  size_t out_left = sizeof(out);
  iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  return std::string(out, sizeof(out) - out_left);
}

// The UTF-8 text of code page 437 bytes.
inline std::string ExpectedUtf8(const std::string& cp437) {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(256);
    for (int b = 0; b < 256; ++b) {
      if (b < 32) {
        t[b] = ControlGlyphs()[b];
      } else if (b == 127) {
        t[b] = "⌂";
      } else {
        t[b] = IconvCp437(static_cast<unsigned char>(b));
      }
    }
    return t;
  }();
  std::string utf8;
  for (unsigned char c : cp437) utf8 += table[c];
  return utf8;
}

// Records of RFC 4180 CSV; lines end with CR LF.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text, bool* valid) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  *valid = true;
  size_t i = 0;
  bool at_field_start = true;
  while (i < text.size()) {
    const char c = text[i];
    if (at_field_start && c == '"') {
      ++i;
      while (true) {
        if (i >= text.size()) {
          *valid = false;
          return rows;
        }
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      at_field_start = false;
      continue;
    }
    if (c == ',') {
      row.push_back(field);
      field.clear();
      at_field_start = true;
      ++i;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      row.push_back(field);
      field.clear();
      rows.push_back(row);
      row.clear();
      at_field_start = true;
      i += 2;
    } else if (c == '"' || c == '\r' || c == '\n') {
      *valid = false;  // a quote inside an unquoted field, or a bare line break
      return rows;
    } else {
      field += c;
      at_field_start = false;
      ++i;
    }
  }
  if (!field.empty() || !row.empty()) *valid = false;  // the last record has no line end
  return rows;
}

// Text with the character references that an HTML writer or a browser's
// serialiser uses turned back into characters.
inline std::string DecodeHtmlText(const std::string& html) {
  static const std::vector<std::pair<std::string, std::string>> references = {
      {"&lt;", "<"},  {"&gt;", ">"},        {"&quot;", "\""},
      {"&#39;", "'"}, {"&nbsp;", "\u00A0"}, {"&amp;", "&"}};
  std::string text;
  for (size_t i = 0; i < html.size();) {
    bool replaced = false;
    if (html[i] == '&') {
      for (const auto& [reference, character] : references) {
        if (html.compare(i, reference.size(), reference) == 0) {
          text += character;
          i += reference.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) text += html[i++];
  }
  return text;
}

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_LISTING_EXPECT_H_
