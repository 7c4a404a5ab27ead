// Every line caldex-list writes on standard error, after "caldex-list: ",
// and the fixed texts it builds them from. caldex-list(1) lists them all
// under DIAGNOSTICS. Besides these, a list on a drive without its variable
// gets the line of UnmappedDriveLine (common/dos_path.h).
#ifndef CALDEX_LISTER_MESSAGES_H_
#define CALDEX_LISTER_MESSAGES_H_

#include <string_view>

#include "common/messages.h"

namespace caldex {

constexpr std::string_view kListerProgram = "caldex-list";
constexpr std::string_view kLinePrefixEnd = ": ";

// The command line: the argument, kLinePrefixEnd, the problem, kTryHelp.
constexpr std::string_view kNeedsAValue = "needs a value";
constexpr std::string_view kUnknownFormat = "unknown format (text, json, csv, html or ansi)";
constexpr std::string_view kNeedsAFileName = "needs a file name";
constexpr std::string_view kTitleTooLong = "the title is longer than 120 bytes";
constexpr std::string_view kTitleNotText = "the title is not printable UTF-8";
constexpr std::string_view kUnknownOption = "unknown option";
constexpr std::string_view kTakesNoArguments = "takes no arguments, only options";
constexpr std::string_view kTryHelp = " (try --help)";

// The network list of --network.
constexpr std::string_view kNotANetworkListFile = " is no network list of caldex-ibbs";

// The list and its directory.
constexpr std::string_view kNoListDirectory = "no directory ";
constexpr std::string_view kNoListDirectoryWhere = " (";
constexpr std::string_view kNoListDirectoryAdvice = "): is CALDEX_DRIVE_C the board's drive C?";
constexpr std::string_view kCannotRead = "cannot read ";
constexpr std::string_view kNotARegularFile = " is not a regular file";
constexpr std::string_view kStayedLocked =
    "the caller list stayed locked; listing it without the lock";
constexpr std::string_view kDamaged = "CALDEX.DAT is damaged: ";
constexpr std::string_view kDamagedBytes = " bytes after its last whole record are not listed";
constexpr std::string_view kTooManyRecords = "CALDEX.DAT holds ";
constexpr std::string_view kTooManyRecordsNewest = " records; the newest ";
constexpr std::string_view kTooManyRecordsListed = " are listed";

// The output.
constexpr std::string_view kDoesNotFit = "the listing does not fit its buffer; nothing written";
constexpr std::string_view kCannotWrite = "cannot write ";
constexpr std::string_view kStandardOutput = "standard output";

constexpr LinePattern kListerLines[] = {
    {{kVaries, kLinePrefixEnd, kNeedsAValue, kTryHelp}},
    {{kVaries, kLinePrefixEnd, kUnknownFormat, kTryHelp}},
    {{kVaries, kLinePrefixEnd, kNeedsAFileName, kTryHelp}},
    {{kVaries, kLinePrefixEnd, kTitleTooLong, kTryHelp}},
    {{kVaries, kLinePrefixEnd, kTitleNotText, kTryHelp}},
    {{kVaries, kLinePrefixEnd, kUnknownOption, kTryHelp}},
    {{kVaries, kLinePrefixEnd, kTakesNoArguments, kTryHelp}},
    {{kNoListDirectory, kVaries, kNoListDirectoryWhere, kVaries, kNoListDirectoryAdvice}},
    {{kCannotRead, kVaries, kLinePrefixEnd, kVaries}},
    {{kVaries, kNotARegularFile}},
    {{kStayedLocked}},
    {{kTzSetAsideStart, kVaries, kTzSetAsideEnd}},
    {{kDamaged, kVaries, kDamagedBytes}},
    {{kTooManyRecords, kVaries, kTooManyRecordsNewest, kVaries, kTooManyRecordsListed}},
    {{kDoesNotFit}},
    {{kCannotWrite, kStandardOutput, kLinePrefixEnd, kVaries}},
    {{kCannotWrite, kVaries, kLinePrefixEnd, kVaries}},
    {{kVaries, kNotANetworkListFile}},
};

}  // namespace caldex

#endif  // CALDEX_LISTER_MESSAGES_H_
