// A bounded writer into a fixed buffer, for the listing formats. What does
// not fit is dropped and remembered, so that a cut result is never written
// out as if it were whole.
#ifndef CALDEX_LISTER_OUTPUT_BUFFER_H_
#define CALDEX_LISTER_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lister/cp437.h"

namespace caldex {

class OutputBuffer {
 public:
  OutputBuffer(char* data, size_t capacity) : data_(data), capacity_(capacity) {}

  void Put(std::string_view text) {
    for (char c : text) PutChar(c);
  }
  void PutChar(char c) {
    if (used_ < capacity_) {
      data_[used_++] = c;
    } else {
      overflowed_ = true;
    }
  }
  void Repeat(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) PutChar(c);
  }
  // A number in decimal, zero-padded to at least `width` digits.
  void PutNumber(uint64_t value, size_t width = 1) {
    char digits[20];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (; n < width && n < sizeof(digits); ++n) digits[n] = '0';
    while (n > 0) PutChar(digits[--n]);
  }
  // One code page 437 byte as UTF-8.
  void PutCp437(uint8_t byte) {
    char utf8[kMaxUtf8Length];
    Put(std::string_view(utf8, Cp437ToUtf8(byte, utf8)));
  }

  std::string_view view() const { return std::string_view(data_, used_); }
  size_t size() const { return used_; }
  bool overflowed() const { return overflowed_; }

 private:
  char* data_;
  size_t capacity_;
  size_t used_ = 0;
  bool overflowed_ = false;
};

}  // namespace caldex

#endif  // CALDEX_LISTER_OUTPUT_BUFFER_H_
