// One run of caldex-convert, by hand, once, when a board moves from a 1.x
// version; a straight pass through its steps:
//
//   1. show the banner
//   2. open CALDEX.DAT; a missing list needs no conversion
//   3. take the nodes' run lock and open the list again, since a node may
//      have replaced it meanwhile
//   4. decide by its length (converter/conversion.h): leave it, delete it,
//      or convert it
//   5. convert: read the old records and replace the file with the new
//      ones through a temporary file renamed over CALDEX.DAT, so that a
//      failed conversion leaves the old list as it was
//
// Every end of the run, good or failed, gives exit code 0.
#ifndef CALDEX_CONVERTER_RUN_H_
#define CALDEX_CONVERTER_RUN_H_

namespace caldex {

// The whole run; never returns.
[[noreturn]] void RunConverter();

}  // namespace caldex

#endif  // CALDEX_CONVERTER_RUN_H_
