// ROT47, the coding of the fields of an InterBBS last-callers message: each
// byte 33 to 126 becomes 33 + ((c + 14) mod 94), every other byte stays. The
// coding is its own inverse, and it hides nothing: it only keeps the fields
// from being read at a glance in a message reader.
#ifndef CALDEX_LIST_ROT47_H_
#define CALDEX_LIST_ROT47_H_

namespace caldex {

constexpr char Rot47(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 33 || byte > 126) return c;
  return static_cast<char>(33 + (byte + 14) % 94);
}

static_assert(Rot47('A') == 'p' && Rot47('p') == 'A' && Rot47(' ') == ' ');
static_assert(Rot47('0') == '_' && Rot47('~') == 'O');

}  // namespace caldex

#endif  // CALDEX_LIST_ROT47_H_
