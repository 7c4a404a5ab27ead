// Every line caldex-ibbs writes on standard error, after "caldex-ibbs: ",
// and the fixed texts it builds them from. caldex-ibbs(1) lists them all
// under DIAGNOSTICS. Besides these, a file on a drive without its variable
// gets the line of UnmappedDriveLine (common/dos_path.h).
#ifndef CALDEX_IBBS_MESSAGES_H_
#define CALDEX_IBBS_MESSAGES_H_

#include <string_view>

#include "common/messages.h"

namespace caldex {

constexpr std::string_view kIbbsProgram = "caldex-ibbs";
constexpr std::string_view kIbbsPrefixEnd = ": ";

// The command line.
constexpr std::string_view kUnknownCommand = "unknown command, send or show (try --help)";
constexpr std::string_view kNeedsSettings = "needs a settings file (try --help)";

// Files.
constexpr std::string_view kIbbsCannotRead = "cannot read ";
constexpr std::string_view kIbbsCannotWrite = "cannot write ";
constexpr std::string_view kTooLargeToRead = "the file is larger than this program reads";
constexpr std::string_view kSettingsLine = " line ";
constexpr std::string_view kNotSet = " is not set in ";

// send.
constexpr std::string_view kSendingOff = "sending is off in ";
constexpr std::string_view kNothingSent = ": nothing sent";
constexpr std::string_view kListEmpty = "the caller list is empty: nothing sent";
constexpr std::string_view kExcluded = " is excluded";
constexpr std::string_view kOutsideSecurity = " is outside the security range";
constexpr std::string_view kDoorFileOf = " names another caller than ";
constexpr std::string_view kDoesNotFitPacket = "the message does not fit in a packet: nothing sent";
constexpr std::string_view kNoFreeName = "no free packet name in ";
constexpr std::string_view kSent = "sent ";
constexpr std::string_view kSentTo = "'s call to ";
constexpr std::string_view kSentIn = " in ";

// show.
constexpr std::string_view kNoBase = "no message base at ";
constexpr std::string_view kNothingRead = ": nothing read";
constexpr std::string_view kNotAJamBase = " is no JAM base: nothing read";
constexpr std::string_view kMessageNumber = ": message ";
constexpr std::string_view kSkippedEnd = " (skipped)";
constexpr std::string_view kInTheFuture = "the call is in the future";
constexpr std::string_view kNotANetworkList = " is no network list: left as it is, nothing shown";
constexpr std::string_view kShowRead = " messages read, ";
constexpr std::string_view kShowNew = " new calls shown";

constexpr LinePattern kIbbsLines[] = {
    {{kVaries, kIbbsPrefixEnd, kUnknownCommand}},
    {{kNeedsSettings}},
    {{kIbbsCannotRead, kVaries, kIbbsPrefixEnd, kVaries}},
    {{kIbbsCannotWrite, kVaries, kIbbsPrefixEnd, kVaries}},
    {{kVaries, kSettingsLine, kVaries, kIbbsPrefixEnd, kVaries}},
    {{kVaries, kNotSet, kVaries}},
    {{kSendingOff, kVaries, kNothingSent}},
    {{kListEmpty}},
    {{kVaries, kExcluded, kNothingSent}},
    {{kVaries, kOutsideSecurity, kNothingSent}},
    {{kVaries, kDoorFileOf, kVaries, kNothingSent}},
    {{kDoesNotFitPacket}},
    {{kNoFreeName, kVaries, kNothingSent}},
    {{kSent, kVaries, kSentTo, kVaries, kSentIn, kVaries}},
    {{kNoBase, kVaries, kNothingRead}},
    {{kVaries, kNotAJamBase}},
    {{kVaries, kMessageNumber, kVaries, kIbbsPrefixEnd, kVaries, kSkippedEnd}},
    {{kVaries, kNotANetworkList}},
    {{kVaries, kShowRead, kVaries, kShowNew}},
};

}  // namespace caldex

#endif  // CALDEX_IBBS_MESSAGES_H_
