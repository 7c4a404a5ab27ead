// Parts of a string_view without exceptions. std::string_view::substr checks
// its position by throwing, and the programs neither use nor link the C++
// exception runtime; Slice clamps instead.
#ifndef CALDEX_COMMON_SLICE_H_
#define CALDEX_COMMON_SLICE_H_

#include <cstddef>
#include <string_view>

namespace caldex {

constexpr std::string_view Slice(std::string_view text, size_t start,
                                 size_t count = std::string_view::npos) {
  if (start > text.size()) start = text.size();
  const size_t left = text.size() - start;
  return std::string_view(text.data() + start, count < left ? count : left);
}

}  // namespace caldex

#endif  // CALDEX_COMMON_SLICE_H_
