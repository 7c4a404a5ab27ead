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
#ifndef CALDEX_LIST_BULLETIN_H_
#define CALDEX_LIST_BULLETIN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/banner.h"
#include "common/counted_string.h"
#include "list/caller_list.h"

namespace caldex {

// The longest colour sequence, ESC "[5;1;37;47m".
constexpr size_t kAnsiColorMaxSize = 12;

// The board's display tokens at the start and the end of both bulletins.
constexpr std::string_view kOpeningTokens = "@MOREOFF@@CLS@";
constexpr std::string_view kClosingTokens = "@MOREON@@MORE@";

// The longest bulletins, which their buffers hold: the frame around ten
// entry rows whose node and rate have the most digits and whose name and
// city have 31 characters. Every row and rule as the renderer writes it:
constexpr size_t kTokensSize = kOpeningTokens.size();
static_assert(kClosingTokens.size() == kTokensSize);
constexpr size_t kLineEndSize = 2;
constexpr size_t kTitleRowText = 1 + kUpdaterTitle.size() + 9 + kCreditText.size();
constexpr size_t kEntryRowText = 5 + 2 * EntryText::kCapacity + 8 + 2 * TimeText::kCapacity + 1;

constexpr size_t kPlainRuleSize = 1 + 78 + kLineEndSize;
constexpr size_t kPlainBufferSize = kTokensSize + kLineEndSize + 4 * kPlainRuleSize +
                                    (1 + kTitleRowText + kLineEndSize) + (1 + 77 + kLineEndSize) +
                                    kMaxCallers * (1 + kEntryRowText + kLineEndSize) + kTokensSize;

constexpr size_t kAnsiRuleSize = 80;
constexpr size_t kAnsiBufferSize =
    kTokensSize + kLineEndSize + kAnsiColorMaxSize + 3 * kAnsiRuleSize +
    (1 + kTitleRowText + 1 + 3 * kAnsiColorMaxSize + 1) + (1 + 1 + 77 + 2 * kAnsiColorMaxSize + 1) +
    kMaxCallers * (2 + kEntryRowText + 5 * kAnsiColorMaxSize + kLineEndSize) +
    2 * kAnsiColorMaxSize + kAnsiRuleSize + kTokensSize;

// The escape sequence that selects PC colours fg (0-15) and bg (0-15), for
// example ESC "[0;1;36;40m" for 11 on 0. Writes at most kAnsiColorMaxSize
// bytes; returns how many.
size_t AnsiColor(uint8_t fg, uint8_t bg, char* out);

// The whole bulletins for `list`; each returns its length in bytes.
size_t RenderPlainBulletin(const CallerList& list, char* out, size_t capacity);
size_t RenderAnsiBulletin(const CallerList& list, char* out, size_t capacity);

}  // namespace caldex

#endif  // CALDEX_LIST_BULLETIN_H_
