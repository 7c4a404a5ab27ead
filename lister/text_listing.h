// The list as an aligned table for a terminal, newest caller first:
//
//   Node  Name          City          Rate   Logon  Logoff
//      1  ALICE MARTIN  PORTLAND, OR  2400   09:58  10:31
//      3  CAROL NGUYEN  AUSTIN, TX    LOCAL  10:02  10:40
//
// Columns are as wide as their longest text. Texts are code page 437
// characters in UTF-8 when the terminal takes UTF-8; otherwise every byte
// outside printable ASCII shows as "?". No control byte is ever written, so
// a caller's text cannot steer the terminal.
#ifndef CALDEX_LISTER_TEXT_LISTING_H_
#define CALDEX_LISTER_TEXT_LISTING_H_

#include "common/bounded_text.h"
#include "lister/caller_listing.h"

namespace caldex {

enum class TextEncoding { kUtf8, kAscii };

// UTF-8 when the locale's character set (LC_ALL, else LC_CTYPE, else LANG)
// is UTF-8, ASCII otherwise.
TextEncoding TerminalEncoding(const char* lc_all, const char* lc_ctype, const char* lang);

void WriteTextListing(const Listing& listing, TextEncoding encoding, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_TEXT_LISTING_H_
