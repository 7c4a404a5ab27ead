// Every line caldex-convert shows on the screen (standard error), and the
// fixed texts it builds them from. caldex-convert(1) lists them all under
// DIAGNOSTICS. Besides these, a list that failed to open may be followed by
// the line of OpenFailureLine (common/board_file.h): a drive without its
// variable, or a link not followed.
#ifndef CALDEX_CONVERTER_MESSAGES_H_
#define CALDEX_CONVERTER_MESSAGES_H_

#include <string_view>

#include "common/banner.h"
#include "common/messages.h"

namespace caldex {

constexpr std::string_view kNoListToConvert = "NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED.";
// The name a failure to read the list is reported under.
constexpr std::string_view kConvertedListName = "CALDEX.DAT";
constexpr std::string_view kNoProcessingNecessary = "No Processing Necessary!!";
constexpr std::string_view kDataFileCorrupt = "DATA FILE IS CORRUPT....DELETING";
constexpr std::string_view kUnableToCreateList = "Unable to Create CALDEX.DAT!";
constexpr std::string_view kProcessComplete = "Process Complete!";

constexpr LinePattern kConverterLines[] = {
    {{kConverterTitle}},
    {{kCreditText}},
    {{kFileErrorPrefix, kNoListToConvert}},
    {{kFileErrorPrefix, kConvertedListName}},
    {{kNoProcessingNecessary}},
    {{kDataFileCorrupt}},
    {{kUnableToCreateList}},
    {{kProcessComplete}},
    {{kListLockedByAnotherNode, kGoingOnWithoutTheLock}},
    {{kLockFileUnusable, kGoingOnWithoutTheLock}},
};

}  // namespace caldex

#endif  // CALDEX_CONVERTER_MESSAGES_H_
