#include "common/windows_system.h"

namespace caldex {

bool ToWide(std::string_view text, wchar_t* out, size_t capacity) {
  if (text.empty()) {
    out[0] = L'\0';
    return true;
  }
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out,
                                         static_cast<int>(capacity - 1));
  if (length <= 0) return false;
  out[length] = L'\0';
  return true;
}

size_t ToNarrow(const wchar_t* wide, size_t length, char* out, size_t capacity) {
  if (length == 0) {
    out[0] = '\0';
    return 0;
  }
  const int got = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), out,
                                      static_cast<int>(capacity - 1), nullptr, nullptr);
  if (got <= 0) return 0;
  out[got] = '\0';
  return static_cast<size_t>(got);
}

}  // namespace caldex
