// Every line caldex shows on the screen (standard error), and the fixed
// texts it builds them from. caldex(1) lists them all under DIAGNOSTICS.
// Besides these, a file that failed to open may be followed by the line of
// OpenFailureLine (common/board_file.h): a drive without its variable, or a
// link not followed.
#ifndef CALDEX_UPDATER_MESSAGES_H_
#define CALDEX_UPDATER_MESSAGES_H_

#include <string_view>

#include "common/banner.h"
#include "common/messages.h"
#include "updater/user_record.h"

namespace caldex {

// Between the title and the credit in the banner line.
constexpr std::string_view kBannerGap = "  ";

constexpr std::string_view kNoConfigFile = "NO CONFIG FILE SPECIFIED!";
// The name a failure of the caller list file is reported under.
constexpr std::string_view kCallerListName = "CALDEX.DAT";
constexpr std::string_view kLastCallMissing = " File Not Found, Creating New File...";
constexpr std::string_view kLastCallInvalid = " ...INVALID PATH OR FILENAME!";
constexpr std::string_view kDuplicateUser = "Duplicate User, Aborting...";
// A run that caldex-watch started with another configuration than it checked.
constexpr std::string_view kNotTheCheckedConfigStart = "Configuration ";
constexpr std::string_view kNotTheCheckedConfigEnd =
    " is not the file caldex-watch checked, not run.";
// A configuration saved as UTF-16 ("Unicode" in Notepad), known by its byte
// order mark; one saved as UTF-8 with its byte order mark is read with the
// mark skipped.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::string_view kConfigIsUnicodeStart = "Configuration ";
constexpr std::string_view kConfigIsUnicodeEnd = " is saved as Unicode: save it as ANSI.";

// A bad snapshot option (updater/run_options.h): "caldex: OPTION " and why.
constexpr std::string_view kOptionPrefix = "caldex: ";
constexpr std::string_view kOptionGivenTwice = " is given twice";
constexpr std::string_view kOptionNeedsValue = " needs a value";
constexpr std::string_view kOptionTakesTime = " takes a time HH:MM, 00:00 to 23:59";
constexpr std::string_view kOptionTakesDosDirectory = " takes a DOS directory such as C:\\TRIBBS";

constexpr LinePattern kUpdaterLines[] = {
    {{kUpdaterTitle, kBannerGap, kCreditText}},
    // The configuration file, TRIBBS.SYS, or a bulletin, by its full name.
    {{kFileErrorPrefix, kVaries}},
    {{kFileErrorPrefix, kNoConfigFile}},
    {{kFileErrorPrefix, std::string_view(kUsersFile)}},
    {{kFileErrorPrefix, kCallerListName}},
    {{kFileErrorPrefix, kVaries, kLastCallMissing}},
    {{kFileErrorPrefix, kVaries, kLastCallInvalid}},
    {{kDuplicateUser}},
    {{kNotTheCheckedConfigStart, kVaries, kNotTheCheckedConfigEnd}},
    {{kConfigIsUnicodeStart, kVaries, kConfigIsUnicodeEnd}},
    {{kTzSetAsideStart, kVaries, kTzSetAsideEnd}},
    {{kListLockedByAnotherNode, kGoingOnWithoutTheLock}},
    {{kLockFileUnusable, kGoingOnWithoutTheLock}},
    {{kOptionPrefix, kVaries, kOptionGivenTwice}},
    {{kOptionPrefix, kVaries, kOptionNeedsValue}},
    {{kOptionPrefix, kVaries, kOptionTakesTime}},
    {{kOptionPrefix, kVaries, kOptionTakesDosDirectory}},
};

}  // namespace caldex

#endif  // CALDEX_UPDATER_MESSAGES_H_
