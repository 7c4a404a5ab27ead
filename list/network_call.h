// One call as the network carries it: the body of an InterBBS last-callers
// message. Its lines, each ended by CR alone when this board writes them:
//
//   >>> BEGIN
//   caller        the caller's name as the board's list shows it
//   board         the BBS name
//   date          MM/DD/YY
//   time          hh:mm and "a" or "p", 12-hour, zero-padded ("07:04p")
//   location      the caller's location
//   system        the host's system name
//   address       the board's address, host or host:port
//   >>> END
//
// each of the seven fields coded with ROT47 (list/rot47.h). A message is
// read tolerantly: the markers in any letter case with blanks around them,
// lines ended by CR, CR LF or LF, and a 24-hour time ("19:04") taken as
// the same moment. Anything else is refused with its reason: a missing
// block, a field over its column, a byte below 32, a date that is not
// MM/DD/YY (a day above 12 in the first place shows a DD/MM/YY date).
#ifndef CALDEX_LIST_NETWORK_CALL_H_
#define CALDEX_LIST_NETWORK_CALL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"
#include "common/counted_string.h"

namespace caldex {

constexpr std::string_view kNetworkFromName = "ibbslastcall";
constexpr std::string_view kNetworkToName = "All";
constexpr std::string_view kNetworkSubject = "ibbslastcall-data";

using NetworkText = CountedString<40>;

struct NetworkCall {
  NetworkText caller;
  NetworkText board;
  CountedString<8> date;  // MM/DD/YY
  CountedString<6> time;  // hh:mma or hh:mmp
  NetworkText location;
  NetworkText system;
  CountedString<60> address;
  bool operator==(const NetworkCall&) const = default;
};

// The call's moment as minutes since 2000-01-01 00:00 of its board's clock,
// for ordering; the two-digit years 00 to 79 are 2000 to 2079, 80 to 99 are
// 1980 to 1999.
int64_t MinutesOfCall(const NetworkCall& call);
int64_t MinutesOfLocalTime(int year, int month, int day, int hour, int minute);

// "07:04p" for 19:04.
CountedString<6> TwelveHourTime(int hour, int minute);

// The body: ">>> BEGIN", the seven fields, ">>> END", each line ended by CR.
void PutNetworkCallBody(const NetworkCall& call, BoundedText* out);

enum class CallParse {
  kCall,
  kNoBlock,       // no ">>> BEGIN" ... ">>> END" block of seven lines
  kFieldTooLong,  // a field over its column
  kControlByte,   // a field with a byte below 32 (or 127)
  kBadDate,       // a date that is not MM/DD/YY
  kBadTime,       // a time that is neither hh:mma/p nor HH:MM
};

// Reads the first block of a message's text into `call`.
CallParse ParseNetworkCallBody(std::string_view text, NetworkCall* call);

// Why a message was refused, as the program's line says it.
std::string_view CallParseReason(CallParse result);

}  // namespace caldex

#endif  // CALDEX_LIST_NETWORK_CALL_H_
