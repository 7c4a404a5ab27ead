// Code page 437, the board's character set, as Unicode. Every byte maps to
// a character that shows: the bytes 1 to 31 and 127 to the glyphs the PC
// shows for them (a smiley for 1, a note for 13, a house for 127), and byte
// 0, which the PC shows as a blank, to U+2400 SYMBOL FOR NULL, so that no
// two bytes give the same character and no output holds a control byte.
#ifndef CALDEX_LISTER_CP437_H_
#define CALDEX_LISTER_CP437_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"

namespace caldex {

// The Unicode code point of each byte; all lie in the Basic Multilingual Plane.
extern const char16_t kCp437ToUnicode[256];

// Writes the UTF-8 form of `byte`'s character (1 to 3 bytes) to `out`, which
// holds at least kMaxUtf8Length bytes; returns how many were written.
constexpr size_t kMaxUtf8Length = 3;
size_t Cp437ToUtf8(uint8_t byte, char* out);

// Puts the UTF-8 form of `byte`'s character.
inline void PutCp437(uint8_t byte, BoundedText* out) {
  char utf8[kMaxUtf8Length];
  out->Put(std::string_view(utf8, Cp437ToUtf8(byte, utf8)));
}

}  // namespace caldex

#endif  // CALDEX_LISTER_CP437_H_
