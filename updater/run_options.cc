#include "updater/run_options.h"

#include <cstring>

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/slice.h"
#include "updater/messages.h"

namespace caldex {
namespace {

// "HH:MM", two digits each, 00:00 to 23:59.
bool IsClockTime(std::string_view text) {
  int hour = 0;
  int minute = 0;
  return text.size() == 5 && text[2] == ':' && ParseDecimal(Slice(text, 0, 2), 0, 23, &hour) &&
         ParseDecimal(Slice(text, 3, 2), 0, 59, &minute);
}

// "C:\" and what follows, as DOS gives the current directory.
bool IsDosDirectory(std::string_view text) {
  return text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' && IsDosSeparator(text[2]);
}

void SetError(RunOptions* options, std::string_view option, std::string_view wants) {
  options->error = JoinTexts<120>({kOptionPrefix, option, wants});
}

}  // namespace

RunOptions ParseRunOptions(int argc, const char* const* argv) {
  RunOptions options;
  int at = 1;
  bool seen_logoff = false;
  bool seen_drop = false;
  bool seen_directory = false;
  while (at < argc && argv[at] != nullptr) {
    const std::string_view word = argv[at];
    if (word == "--") {
      ++at;
      break;
    }
    bool* seen = nullptr;
    if (word == "--logoff-time") {
      seen = &seen_logoff;
    } else if (word == "--drop-file") {
      seen = &seen_drop;
    } else if (word == "--dos-directory") {
      seen = &seen_directory;
    } else {
      break;
    }
    if (*seen) {
      SetError(&options, word, kOptionGivenTwice);
      return options;
    }
    *seen = true;
    if (at + 1 >= argc || argv[at + 1] == nullptr) {
      SetError(&options, word, kOptionNeedsValue);
      return options;
    }
    const std::string_view value = argv[at + 1];
    if (seen == &seen_logoff) {
      if (!IsClockTime(value)) {
        SetError(&options, word, kOptionTakesTime);
        return options;
      }
      options.has_logoff_time = true;
      options.logoff_time.Assign(value);
    } else if (seen == &seen_drop) {
      if (value.empty()) {
        SetError(&options, word, kOptionNeedsValue);
        return options;
      }
      options.drop_file = value;
    } else {
      if (!IsDosDirectory(value)) {
        SetError(&options, word, kOptionTakesDosDirectory);
        return options;
      }
      options.dos_directory = value;
    }
    at += 2;
  }
  options.config_index = at;
  return options;
}

}  // namespace caldex
