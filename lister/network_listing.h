// The network list of caldex-ibbs (list/network_list.h) in caldex-list's
// formats, newest call first (caldex-list --network FILE). Every text from
// the network is shown as the board's own list shows its callers: without
// its control bytes, code page 437 characters in UTF-8, the CSV formula
// rule applied.
//
//   json  {"modified": "2026-12-22T14:03:09Z" or null,
//          "calls": [{"caller": ..., "board": ..., "date": "MM/DD/YY",
//                     "time": "hh:mma", "location": ..., "system": ...,
//                     "address": ...}]}
//   csv   caller,board,date,time,location,system,address
//   text  an aligned table of the same columns
//   ansi  the ANSI bulletin caldex-ibbs writes
//   html  the page of that bulletin, with the calls as a hidden table
#ifndef CALDEX_LISTER_NETWORK_LISTING_H_
#define CALDEX_LISTER_NETWORK_LISTING_H_

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "list/network_list.h"
#include "lister/html_listing.h"
#include "lister/text_listing.h"

namespace caldex {

struct NetworkListing {
  NetworkList list;
  bool found = false;
  int64_t modified = 0;
};

void WriteNetworkJson(const NetworkListing& listing, BoundedText* out);
void WriteNetworkCsv(const NetworkListing& listing, BoundedText* out);
void WriteNetworkText(const NetworkListing& listing, TextEncoding encoding, BoundedText* out);
void WriteNetworkHtml(const NetworkListing& listing, const PageHeading& heading, BoundedText* out);
void WriteNetworkAnsi(const NetworkListing& listing, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_NETWORK_LISTING_H_
