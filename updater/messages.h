// Every line caldex shows on the screen (standard error), beside the lines
// of common/messages.h. caldex(1) lists them all under DIAGNOSTICS.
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

// The banner: the title, two blanks, the credit (common/banner.h).
constexpr LineTemplate kUpdaterBanner{"%s  %s"};

// Said after "File Error: " (kFileError), each with the file's full name
// where it has a "%s".
constexpr LineTemplate kNoConfigFile{"NO CONFIG FILE SPECIFIED!"};
constexpr LineTemplate kLastCallMissing{"%s File Not Found, Creating New File..."};
constexpr LineTemplate kLastCallInvalid{"%s ...INVALID PATH OR FILENAME!"};
// The name a failure of the caller list file is reported under.
constexpr std::string_view kCallerListName = "CALDEX.DAT";

constexpr LineTemplate kDuplicateUser{"Duplicate User, Aborting..."};
// A run that caldex-watch started with another configuration than it checked.
constexpr LineTemplate kNotTheCheckedConfig{
    "Configuration %s is not the file caldex-watch checked, not run."};
// A configuration saved as UTF-16 ("Unicode" in Notepad), known by its byte
// order mark; one saved as UTF-8 with its byte order mark is read with the
// mark skipped.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr LineTemplate kConfigIsUnicode{"Configuration %s is saved as Unicode: save it as ANSI."};

// A bad snapshot option (updater/run_options.h), by the option's word.
constexpr LineTemplate kOptionGivenTwice{"caldex: %s is given twice"};
constexpr LineTemplate kOptionNeedsValue{"caldex: %s needs a value"};
constexpr LineTemplate kOptionTakesTime{"caldex: %s takes a time HH:MM, 00:00 to 23:59"};
constexpr LineTemplate kOptionTakesDosDirectory{
    "caldex: %s takes a DOS directory such as C:\\TRIBBS"};

}  // namespace caldex

#endif  // CALDEX_UPDATER_MESSAGES_H_
