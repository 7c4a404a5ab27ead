// One checked reader of unsigned decimal text, for every field and option
// that holds a plain number, and the lenient reader of the board's own
// integer lines.
#ifndef CALDEX_COMMON_DECIMAL_H_
#define CALDEX_COMMON_DECIMAL_H_

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace caldex {

// Reads all of `text` as an unsigned decimal between `low` and `high`.
// Digits only: no sign, blank or other byte; leading zeros are taken.
// False when the text is empty, holds another byte or the value lies
// outside the range (overflow included); `*value` is set only on success.
template <typename Number>
constexpr bool ParseDecimal(std::string_view text, Number low, Number high, Number* value) {
  static_assert(std::is_integral_v<Number>);
  if constexpr (std::is_signed_v<Number>) {
    if (high < 0) return false;
  }
  if (text.empty()) return false;
  Number result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<Number>(c - '0');
    // Checked before it is taken, so it never passes `high` nor the type.
    if (result > (high - digit) / 10) return false;
    result = static_cast<Number>(result * 10 + digit);
  }
  if (result < low) return false;
  *value = result;
  return true;
}

// Reads an integer from the start of one of the board's text lines (a door
// file's, a configuration's), leniently, as the board writes them: blanks are skipped, then an
// optional sign and decimal digits, or "$" and hexadecimal digits. Whatever
// follows the digits is ignored, and a line without digits reads as 0. The
// value wraps modulo 2^32; callers keep the low bits they store.
int32_t ParseInteger(std::string_view line);

// The low 16 bits of a value, taken as signed.
inline int16_t Low16Signed(int32_t value) {
  return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

}  // namespace caldex

#endif  // CALDEX_COMMON_DECIMAL_H_
