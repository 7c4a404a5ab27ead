// The list as CSV (RFC 4180), newest caller first: a header row
// "node,name,city,rate,logon,logoff", then one row per caller, every row
// ended by CR LF. Texts are code page 437 characters in UTF-8; a field that
// holds a comma, a double quote, CR or LF is quoted, its quotes doubled. A
// field that begins with "=", "+", "-", "@", a tab or a CR gets a leading
// "'", so that a spreadsheet shows it as text instead of running it as a
// formula.
#ifndef CALDEX_LISTER_CSV_LISTING_H_
#define CALDEX_LISTER_CSV_LISTING_H_

#include <string_view>

#include "common/bounded_text.h"
#include "list/caller_listing.h"

namespace caldex {

void PutCsvField(std::string_view cp437, BoundedText* out);

void WriteCsvListing(const Listing& listing, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_CSV_LISTING_H_
