// Every line caldex-convert shows on the screen (standard error), beside its
// banner (common/banner.h) and the lines of common/messages.h.
// caldex-convert(1) lists them all under DIAGNOSTICS. Besides these, a list
// that failed to open may be followed by the line of OpenFailureLine
// (common/board_file.h): a drive without its variable, or a link not followed.
#ifndef CALDEX_CONVERTER_MESSAGES_H_
#define CALDEX_CONVERTER_MESSAGES_H_

#include <string_view>

#include "common/banner.h"
#include "common/messages.h"

namespace caldex {

// Said after "File Error: " (kFileError).
constexpr LineTemplate kNoListToConvert{"NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED."};
// The name a failure to read the list is reported under, after "File Error: ".
constexpr std::string_view kConvertedListName = "CALDEX.DAT";

constexpr LineTemplate kNoProcessingNecessary{"No Processing Necessary!!"};
constexpr LineTemplate kDataFileCorrupt{"DATA FILE IS CORRUPT....DELETING"};
constexpr LineTemplate kUnableToCreateList{"Unable to Create CALDEX.DAT!"};
constexpr LineTemplate kProcessComplete{"Process Complete!"};

}  // namespace caldex

#endif  // CALDEX_CONVERTER_MESSAGES_H_
