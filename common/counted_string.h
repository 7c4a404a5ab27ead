// A counted string of capacity N, the text form of every record field and of
// the texts the programs hold in memory: a length byte followed by N
// character bytes, of which only the first `length` count.
//
//   +--------+------------------------------+
//   | length | N character bytes            |
//   +--------+------------------------------+
//      1 byte         N bytes
//
// Longer texts are cut to N characters. Texts the programs store leave the
// bytes after the text zero; a string decoded from a file keeps all N + 1
// bytes as they were, so that encoding it again gives the same bytes, even
// when a damaged file holds a length byte above N.
#ifndef CALDEX_COMMON_COUNTED_STRING_H_
#define CALDEX_COMMON_COUNTED_STRING_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "common/bounded_text.h"

namespace caldex {

// Sets only the length byte and the first characters of an encoded field of
// the given capacity; the bytes after the text keep what they held.
inline void OverwriteCountedText(uint8_t* field, size_t capacity, std::string_view text) {
  const size_t length = text.size() < capacity ? text.size() : capacity;
  field[0] = static_cast<uint8_t>(length);
  for (size_t i = 0; i < length; ++i) field[1 + i] = static_cast<uint8_t>(text[i]);
}

template <size_t N>
class CountedString {
  static_assert(N >= 1 && N <= 255, "a length byte holds at most 255");

 public:
  static constexpr size_t kCapacity = N;
  static constexpr size_t kEncodedSize = N + 1;

  constexpr CountedString() = default;
  explicit CountedString(std::string_view text) { Assign(text); }

  // Stores text, cut to N characters, with zeros after it.
  void Assign(std::string_view text) {
    *this = CountedString();
    OverwriteCountedText(encoded_, N, text);
  }

  // The length byte as stored; above N only in a string read from a damaged file.
  uint8_t length_byte() const { return encoded_[0]; }
  size_t size() const { return encoded_[0] < N ? encoded_[0] : N; }
  bool empty() const { return size() == 0; }
  std::string_view view() const {
    return std::string_view(reinterpret_cast<const char*>(encoded_ + 1), size());
  }
  char operator[](size_t i) const { return static_cast<char>(encoded_[1 + i]); }

  void Encode(uint8_t* dst) const {
    for (size_t i = 0; i < kEncodedSize; ++i) dst[i] = encoded_[i];
  }
  static CountedString Decode(const uint8_t* src) {
    CountedString result;
    for (size_t i = 0; i < kEncodedSize; ++i) result.encoded_[i] = src[i];
    return result;
  }

  // Same length byte and same characters; the bytes after the text do not count.
  bool SameText(const CountedString& other) const {
    return length_byte() == other.length_byte() && view() == other.view();
  }
  bool operator==(const CountedString& other) const {
    for (size_t i = 0; i < kEncodedSize; ++i) {
      if (encoded_[i] != other.encoded_[i]) return false;
    }
    return true;
  }

 private:
  uint8_t encoded_[kEncodedSize] = {};
};

// The parts joined into one text, cut to N characters.
template <size_t N>
CountedString<N> JoinTexts(std::initializer_list<std::string_view> parts) {
  FixedText<N> joined;
  for (std::string_view part : parts) joined.Put(part);
  return CountedString<N>(joined.view());
}

}  // namespace caldex

#endif  // CALDEX_COMMON_COUNTED_STRING_H_
