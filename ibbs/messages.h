// Every line caldex-ibbs writes on standard error, after "caldex-ibbs: "
// (Warn). caldex-ibbs(1) lists them all
// under DIAGNOSTICS. Besides these, a file on a drive without its variable
// gets the line of UnmappedDriveLine (common/dos_path.h).
#ifndef CALDEX_IBBS_MESSAGES_H_
#define CALDEX_IBBS_MESSAGES_H_

#include <string_view>

#include "common/messages.h"

namespace caldex {

constexpr std::string_view kIbbsProgram = "caldex-ibbs";
// The command line.
constexpr LineTemplate kUnknownCommand{"%s: unknown command, send or show (try --help)"};
constexpr LineTemplate kNeedsSettings{"needs a settings file (try --help)"};

// Files: the file, and the reason (strerror, or kTooLargeToRead).
constexpr LineTemplate kIbbsCannotRead{"cannot read %s: %s"};
constexpr LineTemplate kIbbsCannotWrite{"cannot write %s: %s"};
constexpr std::string_view kTooLargeToRead = "the file is larger than this program reads";
// The settings file, the line's number, the problem.
constexpr LineTemplate kSettingsProblem{"%s line %s: %s"};
// The setting, the settings file.
constexpr LineTemplate kNotSet{"%s is not set in %s"};

// send.
constexpr LineTemplate kSendingOff{"sending is off in %s: nothing sent"};
constexpr LineTemplate kListEmpty{"the caller list is empty: nothing sent"};
constexpr LineTemplate kExcluded{"%s is excluded: nothing sent"};
constexpr LineTemplate kOutsideSecurity{"%s is outside the security range: nothing sent"};
// The door file, the caller.
constexpr LineTemplate kDoorFileOf{"%s names another caller than %s: nothing sent"};
constexpr LineTemplate kDoesNotFitPacket{"the message does not fit in a packet: nothing sent"};
constexpr LineTemplate kNoFreeName{"no free packet name in %s: nothing sent"};
// The caller, the area, the packet.
constexpr LineTemplate kSent{"sent %s's call to %s in %s"};

// show.
constexpr LineTemplate kNoBase{"no message base at %s: nothing read"};
constexpr LineTemplate kNotAJamBase{"%s is no JAM base: nothing read"};
// The file, the message's number, why it was skipped.
constexpr LineTemplate kMessageSkipped{"%s: message %s: %s (skipped)"};
constexpr std::string_view kInTheFuture = "the call is in the future";
constexpr LineTemplate kNotANetworkList{"%s is no network list: left as it is, nothing shown"};
// The messages read, the calls shown.
constexpr LineTemplate kShowCount{"%s messages read, %s new calls shown"};

}  // namespace caldex

#endif  // CALDEX_IBBS_MESSAGES_H_
