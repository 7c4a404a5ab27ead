// Fixed-width little-endian integers, encoded and decoded by shifts so that
// the byte order of the files never depends on the host.
#ifndef CALDEX_COMMON_CODING_H_
#define CALDEX_COMMON_CODING_H_

#include <cstdint>

namespace caldex {

inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

}  // namespace caldex

#endif  // CALDEX_COMMON_CODING_H_
