// Text put together in a fixed buffer: the bulletins, the listings, the
// programs' lines and messages. What does not fit is dropped and
// remembered, so that a caller can tell a cut text from a whole one and
// never writes a cut result out as if it were whole.
#ifndef CALDEX_COMMON_BOUNDED_TEXT_H_
#define CALDEX_COMMON_BOUNDED_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace caldex {

// Writes into a buffer it does not own.
class BoundedText {
 public:
  BoundedText(char* data, size_t capacity) : data_(data), capacity_(capacity) {}
  BoundedText(const BoundedText&) = delete;
  BoundedText& operator=(const BoundedText&) = delete;

  BoundedText& PutChar(char c) {
    if (used_ < capacity_) {
      data_[used_++] = c;
    } else {
      overflowed_ = true;
    }
    return *this;
  }
  BoundedText& Put(std::string_view text) {
    for (char c : text) PutChar(c);
    return *this;
  }
  BoundedText& Repeat(char c, size_t count) {
    for (size_t i = 0; i < count; ++i) PutChar(c);
    return *this;
  }
  // A number in decimal, zero-padded to at least `width` digits.
  BoundedText& PutNumber(uint64_t value, size_t width = 1) {
    char digits[20];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (; n < width && n < sizeof(digits); ++n) digits[n] = '0';
    while (n > 0) PutChar(digits[--n]);
    return *this;
  }
  BoundedText& PutSigned(int64_t value) {
    if (value < 0) PutChar('-');
    return PutNumber(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value));
  }

  std::string_view view() const { return std::string_view(data_, used_); }
  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  bool overflowed() const { return overflowed_; }
  void Clear() {
    used_ = 0;
    overflowed_ = false;
  }

 protected:
  // For a text that owns its buffer: takes over another's contents.
  void CopyFrom(const BoundedText& other) {
    Clear();
    Put(other.view());
    overflowed_ = overflowed_ || other.overflowed_;
  }

 private:
  char* data_;
  size_t capacity_;
  size_t used_ = 0;
  bool overflowed_ = false;
};

// A bounded text with a buffer of its own of N characters; copies copy the
// text.
template <size_t N>
class FixedText : public BoundedText {
 public:
  FixedText() : BoundedText(storage_, N) {}
  explicit FixedText(std::string_view text) : BoundedText(storage_, N) { Put(text); }
  FixedText(const FixedText& other) : BoundedText(storage_, N) { CopyFrom(other); }
  FixedText& operator=(const FixedText& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

 private:
  char storage_[N];
};

}  // namespace caldex

#endif  // CALDEX_COMMON_BOUNDED_TEXT_H_
