// Every line caldex-list writes on standard error, after "caldex-list: "
// (Warn), beside common/messages.h's kTzSetAside. caldex-list(1) lists them all
// under DIAGNOSTICS. Besides these, a list on a drive without its variable
// gets the line of UnmappedDriveLine (common/dos_path.h).
#ifndef CALDEX_LISTER_MESSAGES_H_
#define CALDEX_LISTER_MESSAGES_H_

#include <string_view>

#include "common/messages.h"

namespace caldex {

constexpr std::string_view kListerProgram = "caldex-list";
// The command line, by the argument at fault.
constexpr LineTemplate kNeedsAValue{"%s: needs a value (try --help)"};
constexpr LineTemplate kUnknownFormat{
    "%s: unknown format (text, json, csv, html or ansi) (try --help)"};
constexpr LineTemplate kNeedsAFileName{"%s: needs a file name (try --help)"};
constexpr LineTemplate kTitleTooLong{"%s: the title is longer than 120 bytes (try --help)"};
constexpr LineTemplate kTitleNotText{"%s: the title is not printable UTF-8 (try --help)"};
constexpr LineTemplate kUnknownOption{"%s: unknown option (try --help)"};
constexpr LineTemplate kTakesNoArguments{"%s: takes no arguments, only options (try --help)"};

// The network list of --network.
constexpr LineTemplate kNotANetworkListFile{"%s is no network list of caldex-ibbs"};

// The list and its directory.
constexpr LineTemplate kNoListDirectory{
    "no directory %s (%s): is CALDEX_DRIVE_C the board's drive C?"};
constexpr LineTemplate kCannotRead{"cannot read %s: %s"};
constexpr LineTemplate kNotARegularFile{"%s is not a regular file"};
constexpr LineTemplate kStayedLocked{"the caller list stayed locked; listing it without the lock"};
constexpr LineTemplate kDamaged{
    "CALDEX.DAT is damaged: %s bytes after its last whole record are not listed"};
constexpr LineTemplate kTooManyRecords{"CALDEX.DAT holds %s records; the newest %s are listed"};

// The output: the file by its name, or standard output.
constexpr LineTemplate kDoesNotFit{"the listing does not fit its buffer; nothing written"};
constexpr LineTemplate kCannotWrite{"cannot write %s: %s"};
constexpr std::string_view kStandardOutput = "standard output";

}  // namespace caldex

#endif  // CALDEX_LISTER_MESSAGES_H_
