// Text that a caller typed (name, city, alias), as it may be written out.
#ifndef CALDEX_COMMON_CALLER_TEXT_H_
#define CALDEX_COMMON_CALLER_TEXT_H_

#include <cstddef>
#include <string_view>

#include "common/counted_string.h"

namespace caldex {

constexpr bool IsControlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

// The text without the control bytes 0 to 31 and 127. Written into a
// bulletin or a listing, they would reach the next viewer's terminal: ESC
// sequences that clear the screen, move the cursor over earlier rows, or
// change the terminal's modes, and BEL, BS or NUL. Code page 437 letters
// and symbols (128 to 255) stay.
template <size_t N>
CountedString<N> WithoutControlBytes(const CountedString<N>& text) {
  char kept[N];
  size_t length = 0;
  for (char c : text.view()) {
    if (!IsControlByte(c)) kept[length++] = c;
  }
  return CountedString<N>(std::string_view(kept, length));
}

}  // namespace caldex

#endif  // CALDEX_COMMON_CALLER_TEXT_H_
