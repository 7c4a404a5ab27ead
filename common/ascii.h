// Letter case of ASCII letters, the only ones whose case the programs
// change or ignore: every other byte, the code page 437 letters above 127
// included, stays as it is.
#ifndef CALDEX_COMMON_ASCII_H_
#define CALDEX_COMMON_ASCII_H_

#include <cstddef>
#include <string_view>

#include "common/counted_string.h"

namespace caldex {

constexpr bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

// The same text with a..z turned into A..Z.
template <size_t N>
CountedString<N> UpperCopy(const CountedString<N>& text) {
  char upper[N];
  const std::string_view view = text.view();
  for (size_t i = 0; i < view.size(); ++i) upper[i] = AsciiUpper(view[i]);
  return CountedString<N>(std::string_view(upper, view.size()));
}

}  // namespace caldex

#endif  // CALDEX_COMMON_ASCII_H_
