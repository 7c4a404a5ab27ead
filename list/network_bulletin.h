// The two bulletins of the network's callers, in the style of the board's
// own last ten (list/bulletin.h): a plain one of ASCII dashes and an ANSI
// one with colours and code page 437 box characters, both titled "InterBBS
// Last Callers", opening with "@MOREOFF@@CLS@" and closing with
// "@MOREON@@MORE@". Every line fits in 79 columns (the rows take 78) and ends with CR LF.
//
// The columns of a row, each text cut to its width:
//
//   caller 20, board 22, date 8, time 6, location 17
//
// with one blank before each column. The texts come from other boards:
// they lose their control bytes, are shown in capitals, and an "@" becomes a
// blank, so that no text forms one of the board's display codes.
#ifndef CALDEX_LIST_NETWORK_BULLETIN_H_
#define CALDEX_LIST_NETWORK_BULLETIN_H_

#include <cstddef>
#include <string_view>

#include "list/network_list.h"

namespace caldex {

constexpr std::string_view kNetworkTitle = "InterBBS Last Callers";
constexpr size_t kNetworkBulletinCapacity = size_t{64} * 1024;

size_t RenderPlainNetworkBulletin(const NetworkList& list, char* out, size_t capacity);
size_t RenderAnsiNetworkBulletin(const NetworkList& list, char* out, size_t capacity);

// A network text as every output shows it: without control bytes, an "@"
// as a blank.
NetworkText ShownNetworkText(std::string_view text);

}  // namespace caldex

#endif  // CALDEX_LIST_NETWORK_BULLETIN_H_
