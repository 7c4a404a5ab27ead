#include "common/decimal.h"

namespace caldex {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t ParseInteger(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  uint32_t value = 0;
  if (i < line.size() && line[i] == '$') {
    for (++i; i < line.size() && HexDigit(line[i]) >= 0; ++i) {
      value = value * 16u + static_cast<uint32_t>(HexDigit(line[i]));
    }
  } else {
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
      value = value * 10u + static_cast<uint32_t>(line[i] - '0');
    }
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace caldex
