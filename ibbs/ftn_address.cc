#include "ibbs/ftn_address.h"

#include <cstddef>

namespace caldex {
namespace {

// A decimal number of 1 to 5 digits up to 65535 from `text` at `*at`,
// stopping at the first other byte.
bool TakeNumber(std::string_view text, size_t* at, uint16_t* value) {
  uint32_t number = 0;
  size_t digits = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9' && digits < 6) {
    number = number * 10 + static_cast<uint32_t>(text[*at] - '0');
    ++*at;
    ++digits;
  }
  if (digits == 0 || number > 65535) return false;
  *value = static_cast<uint16_t>(number);
  return true;
}

bool TakeChar(std::string_view text, size_t* at, char expected) {
  if (*at >= text.size() || text[*at] != expected) return false;
  ++*at;
  return true;
}

}  // namespace

bool ParseFtnAddress(std::string_view text, FtnAddress* address) {
  FtnAddress parsed;
  size_t at = 0;
  if (!TakeNumber(text, &at, &parsed.zone) || !TakeChar(text, &at, ':') ||
      !TakeNumber(text, &at, &parsed.net) || !TakeChar(text, &at, '/') ||
      !TakeNumber(text, &at, &parsed.node)) {
    return false;
  }
  if (at < text.size() && (!TakeChar(text, &at, '.') || !TakeNumber(text, &at, &parsed.point))) {
    return false;
  }
  if (at != text.size() || parsed.zone == 0 || parsed.net == 0) return false;
  *address = parsed;
  return true;
}

void PutFtnAddress(const FtnAddress& address, BoundedText* out) {
  out->PutNumber(address.zone).PutChar(':');
  PutNetNode(address, out);
  if (address.point != 0) out->PutChar('.').PutNumber(address.point);
}

void PutNetNode(const FtnAddress& address, BoundedText* out) {
  out->PutNumber(address.net).PutChar('/').PutNumber(address.node);
}

}  // namespace caldex
