// The list as one JSON object (RFC 8259), newest caller first:
//
//   {
//     "modified": "2026-12-22T14:03:09Z",
//     "callers": [
//       {"node": 1, "name": "Alice", "city": "Portland, OR", "rate": 2400,
//        "logon": "09:58", "logoff": "10:31"}
//     ]
//   }
//
// "modified" is the list file's modification time, null when there is no
// list file. Texts are the stored bytes as code page 437 characters in
// UTF-8, names and cities without their control bytes; rate 0 is a local
// logon. The schema is in docs/formats.md.
#ifndef CALDEX_LISTER_JSON_LISTING_H_
#define CALDEX_LISTER_JSON_LISTING_H_

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "list/caller_listing.h"

namespace caldex {

// A code page 437 text as a JSON string, quotes included.
void PutJsonString(std::string_view cp437, BoundedText* out);

// The object's opening up to its array's name: "modified" as the file's
// modification time in ISO 8601, or null when there is no file.
void PutJsonHead(bool found, int64_t modified, std::string_view array, BoundedText* out);

void WriteJsonListing(const Listing& listing, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_JSON_LISTING_H_
