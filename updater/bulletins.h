// The two bulletins the board shows its callers, rewritten whole from the
// caller list on every listed call: a plain one of ASCII dashes and an ANSI
// one with colours and code page 437 box characters. Both open with the
// board's display tokens "@MOREOFF@@CLS@" and close with "@MOREON@@MORE@",
// with no line end after it.
//
// Every row has the same columns in both:
//
//   node  5 columns: the number, then blanks
//   name  UpperCopy of the name, blanks to 26 columns (none when longer)
//   city  UpperCopy of the city, blanks to 26 columns (none when longer)
//   rate  the rate or "LOCAL" for 0, blanks to 8 columns
//   times logon time, a blank, logoff time
//
// An "@" in a name or city is written as a blank: the board reads @...@ as
// its display codes, and a caller's text must not form one.
//
// The plain rows end with CR LF. The ANSI box rows are exactly 80 visible
// characters and carry no line end: they count on the terminal wrapping at
// column 80.
#ifndef CALDEX_UPDATER_BULLETINS_H_
#define CALDEX_UPDATER_BULLETINS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
#include "updater/caller_list.h"
#include "updater/config.h"

namespace caldex {

constexpr size_t kAnsiBufferSize = 32000;
constexpr size_t kPlainBufferSize = 4096;

// The same text with a..z turned into A..Z; every other byte, code page 437
// letters above 127 included, is unchanged.
template <size_t N>
CountedString<N> UpperCopy(const CountedString<N>& text) {
  char upper[N];
  const std::string_view view = text.view();
  for (size_t i = 0; i < view.size(); ++i) {
    const char c = view[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return CountedString<N>(std::string_view(upper, view.size()));
}

// The escape sequence that selects PC colours fg (0-15) and bg (0-15), for
// example ESC "[0;1;36;40m" for 11 on 0. Writes at most 12 bytes; returns
// how many.
size_t AnsiColor(uint8_t fg, uint8_t bg, char* out);

// The whole bulletins for `list`; each returns its length in bytes.
size_t RenderPlainBulletin(const CallerList& list, char* out, size_t capacity);
size_t RenderAnsiBulletin(const CallerList& list, char* out, size_t capacity);

// The two open bulletins; an empty path means standard output.
struct Bulletins {
  int ansi_fd = -1;
  int plain_fd = -1;
};

// Opens or creates the ANSI bulletin (line 7), then the plain one (line 6);
// reports the path and ends the run when either cannot be opened.
void CreateBulletins(const Config& config, Bulletins* bulletins);

// Writes both bulletins and closes them, the ANSI one first: each in one
// write over the old one, then cut to its length. A failed write (a full
// disk) leaves the old bulletin's length and is not reported.
void WriteBulletins(const CallerList& list, Bulletins* bulletins);

}  // namespace caldex

#endif  // CALDEX_UPDATER_BULLETINS_H_
