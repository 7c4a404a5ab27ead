// The list as an aligned table for a terminal, newest caller first:
//
//   Node  Name          City          Rate   Logon  Logoff
//      1  ALICE MARTIN  PORTLAND, OR  2400   09:58  10:31
//      3  CAROL NGUYEN  AUSTIN, TX    LOCAL  10:02  10:40
//
// Columns are as wide as their longest text. Texts are code page 437
// characters in UTF-8 when the terminal takes UTF-8, the bytes themselves in
// a Windows console of code page 437 (in one of 850, those that page shows
// alike); otherwise every byte outside printable ASCII shows as "?". No
// control byte is ever written, so a caller's text cannot steer the
// terminal.
#ifndef CALDEX_LISTER_TEXT_LISTING_H_
#define CALDEX_LISTER_TEXT_LISTING_H_

#include "common/bounded_text.h"
#include "list/caller_listing.h"

namespace caldex {

// kCp437: the board's own bytes, for a console in code page 437; kCp850:
// those bytes that stand for the same characters in code page 850 (ASCII
// and the accented letters), "?" for the rest.
enum class TextEncoding { kUtf8, kAscii, kCp437, kCp850 };

// UTF-8 when the locale's character set (LC_ALL, else LC_CTYPE, else LANG)
// is UTF-8, ASCII otherwise.
TextEncoding TerminalEncoding(const char* lc_all, const char* lc_ctype, const char* lang);

// The encoding of a console in `code_page` (ConsoleOutputCodePage): UTF-8
// for 65001, code page 437 or 850 for those; `otherwise` for any other
// code page, or none.
TextEncoding ConsoleEncoding(unsigned code_page, TextEncoding otherwise);

void WriteTextListing(const Listing& listing, TextEncoding encoding, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_TEXT_LISTING_H_
