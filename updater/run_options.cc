#include "updater/run_options.h"

#include <getopt.h>

#include <cstring>

#include "common/ascii.h"
#include "common/decimal.h"
#include "common/diagnostics.h"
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

void SetError(RunOptions* options, std::string_view option, LineTemplate wants) {
  FixedText<decltype(options->error)::kCapacity> error;
  FormatLine(error, wants, {option});
  options->error.Assign(error.view());
}

}  // namespace

RunOptions ParseRunOptions(int argc, const char* const* argv) {
  RunOptions options;
  // Long options only, each as its whole name followed by its value as the
  // next word. "+": the options end at the first word that is none, which
  // is the configuration file whatever it begins with; ":": a missing value
  // is told apart, and getopt itself prints nothing.
  enum : int { kLogoffTime = 1, kDropFile, kDosDirectory };
  static constexpr struct option kLongOptions[] = {
      {"logoff-time", required_argument, nullptr, kLogoffTime},
      {"drop-file", required_argument, nullptr, kDropFile},
      {"dos-directory", required_argument, nullptr, kDosDirectory},
      {nullptr, 0, nullptr, 0},
  };
  // With "+" getopt_long moves no word of argv.
  char* const* words = const_cast<char* const*>(argv);
  bool seen[kDosDirectory + 1] = {};
  if (argc < 2) return options;  // no words: getopt_long would look past argv
  opterr = 0;
  optind = 0;  // 0, not 1: forgets a short option word left half read
  for (;;) {
    const int at = optind == 0 ? 1 : optind;
    const int option = getopt_long(argc, words, "+:", kLongOptions, nullptr);
    if (option == -1) {
      // Past "--" when it ended the options.
      options.config_index = optind;
      return options;
    }
    // A word that is not one of the names in full (an unknown option, an
    // abbreviation, "--name=value") is the configuration file.
    const std::string_view word = argv[at];
    int named = 0;
    for (const struct option& known : kLongOptions) {
      if (known.name != nullptr && Slice(word, 0, 2) == "--" && Slice(word, 2) == known.name) {
        named = known.val;
      }
    }
    if (named == 0) {
      options.config_index = at;
      return options;
    }
    if (seen[named]) {
      SetError(&options, word, kOptionGivenTwice);
      return options;
    }
    seen[named] = true;
    if (option == ':') {
      SetError(&options, word, kOptionNeedsValue);
      return options;
    }
    const std::string_view value = optarg;
    if (named == kLogoffTime) {
      if (!IsClockTime(value)) {
        SetError(&options, word, kOptionTakesTime);
        return options;
      }
      options.has_logoff_time = true;
      options.logoff_time.Assign(value);
    } else if (named == kDropFile) {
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
  }
}

}  // namespace caldex
