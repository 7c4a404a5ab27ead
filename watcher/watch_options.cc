#include "watcher/watch_options.h"

#include <getopt.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/decimal.h"
#include "watcher/messages.h"

namespace caldex {

const char kWatchUsage[] =
    "Usage: caldex-watch [--caldex PATH] [--timeout SECONDS] [--also-writable DIR]...\n"
    "                    [--then COMMAND [--then-timeout SECONDS]] DIRECTORY...\n"
    "Runs caldex for each call that ends on a node: CALDEX.COM, the board's\n"
    "end-of-call command in DOS, leaves a request CDXnnnnn.REQ in one of the\n"
    "DIRECTORY arguments (the nodes' door directories, DOS names such as\n"
    "C:\\TRIBBS\\NODE1 or host paths), run with the call's TRIBBS.SYS and time,\n"
    "its lines sent back to the waiting program. A CALDEX.RUN written there\n"
    "runs too, its first line the argument, e.g. C:\\TRIBBS\\CALDEX\\NODE1.CFG.\n"
    "\n"
    "  --caldex PATH      the caldex to run (default: the one beside caldex-watch)\n"
    "  --timeout SECONDS  a run that takes longer is killed (default: 60)\n"
#ifndef _WIN32
    "  --also-writable DIR  a place outside the drives that the runs and COMMAND\n"
    "                     may write where the kernel confines them (Landlock)\n"
#endif
#ifdef _WIN32
    "  --then COMMAND     after each run that changed the list, run COMMAND with\n"
    "                     %ComSpec% /C, the node's directory in CALDEX_NODE_DIR\n"
#else
    "  --then COMMAND     after each run that changed the list, run COMMAND with\n"
    "                     /bin/sh -c, the node's directory in CALDEX_NODE_DIR\n"
#endif
    "  --then-timeout SECONDS  a COMMAND that takes longer is killed (default: 30)\n"
    "  --help, --version  show this text or the version, and exit\n"
    "\n"
    "Environment: CALDEX_DRIVE_C=DIR and the other drive variables, as for caldex;\n"
#ifndef _WIN32
    "CALDEX_WATCH_WRITABLE=DIR:DIR as more --also-writable places;\n"
#endif
    "the runs get them, CALDEX_LOCK_TIMEOUT, TZ, PATH, HOME, USER, LOGNAME, LANG\n"
#ifdef _WIN32
    "and LC_*, with SystemRoot, TEMP and the like, nothing else. Runs as the\n"
    "board's user, never elevated; a request runs only with a configuration of\n"
    "that user, the Administrators or SYSTEM that nobody else can write. Every\n"
    "line goes to standard error.\n"
    "Ctrl+C, Ctrl+Break or closing the console ends the watcher after the current\n"
    "run. See caldex-watch.txt, the manual beside caldex-watch.exe.\n";
#else
    "and LC_*, nothing else. Runs as the board's user, never as root; a request\n"
    "runs only with a configuration of that user or root that nobody else can\n"
    "write. Every line goes to standard error.\n"
    "SIGTERM or SIGINT ends the watcher after the current run. See caldex-watch(1).\n";
#endif

namespace {

bool ParseSeconds(const char* text, int* seconds) {
  return ParseDecimal<int>(text, 1, kMaxRunTimeoutSeconds, seconds);
}

// The variables of the caldex programs and of the service's settings
// (CALDEX_WATCH_CONFIG and CALDEX_NODE_DIR are the watcher's to the runs).
bool IsKnownVariable(std::string_view name) {
  constexpr std::string_view kDrive = "CALDEX_DRIVE_";
  if (name.size() == kDrive.size() + 1 && name.substr(0, kDrive.size()) == kDrive) {
    const char letter = name.back();
    return (letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z');
  }
  for (std::string_view known :
       {"CALDEX_LOCK_TIMEOUT", "CALDEX_WATCH_DIRECTORIES", "CALDEX_WATCH_OPTIONS",
        "CALDEX_WATCH_THEN", "CALDEX_WATCH_WRITABLE", "CALDEX_WATCH_CONFIG", "CALDEX_NODE_DIR"}) {
    if (name == known) return true;
  }
  return false;
}

bool IsBlank(std::string_view text) {
  for (const char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') return false;
  }
  return true;
}

// An absolute host directory, kept in the options; false with the line in
// `error` when it is none or there are too many.
bool AddWritablePlace(const char* place, WatchOptions* options, LineBuilder* error) {
  if (place[0] != '/') {
    error->Format(kWritableNotAbsolute, {LinePart::Printable(place)});
    return false;
  }
  if (options->writable_count == kMaxWritablePlaces) {
    error->Format(kWritablePlacesAtMost, {kMaxWritablePlaces});
    return false;
  }
  options->writable[options->writable_count++] = place;
  return true;
}

// CALDEX_WATCH_WRITABLE's places, separated by ':' as in PATH; empty ones
// are none.
bool AddWritableVariable(WatchOptions* options, LineBuilder* error) {
  const char* value = getenv("CALDEX_WATCH_WRITABLE");
  if (value == nullptr) return true;
  const size_t length = strlen(value);
  if (length >= sizeof(options->writable_variable)) {
    error->Format(kWritableVariableTooLong);
    return false;
  }
  char* text = options->writable_variable;
  memcpy(text, value, length + 1);
  for (char* start = text; *start != '\0';) {
    char* end = strchr(start, ':');
    const bool last = end == nullptr;
    if (!last) *end = '\0';
    if (*start != '\0' && !AddWritablePlace(start, options, error)) return false;
    if (last) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

void NoDirectoryLine(const char* const* environment, LineBuilder* line) {
  constexpr std::string_view kDirectories = "CALDEX_WATCH_DIRECTORIES=";
  bool from_settings = false;
  const char* directories = nullptr;
  std::string_view unknown;
  for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view variable = *entry;
    const std::string_view name = variable.substr(0, variable.find('='));
    if (variable.substr(0, kDirectories.size()) == kDirectories) {
      directories = *entry + kDirectories.size();
    }
    if (name.substr(0, 7) != "CALDEX_") continue;
    if (name.substr(0, 13) == "CALDEX_WATCH_" && name != "CALDEX_WATCH_CONFIG") {
      from_settings = true;
    }
    if (!IsKnownVariable(name) && unknown.empty()) {
      unknown = name;
      from_settings = true;
    }
  }
  // Directories in the setting but none on the command line: started by
  // hand, not from the settings.
  if (!from_settings || (directories != nullptr && !IsBlank(directories))) {
    line->Format(kNoDirectory);
    return;
  }
  const std::string_view setting = directories == nullptr ? kSettingNotSet : kSettingEmpty;
  if (unknown.empty()) {
    line->Format(kNoDirectoryInSettings, {setting});
  } else {
    line->Format(kNoDirectoryInSettingsUnknown, {setting, LinePart::Printable(unknown)});
  }
}

OptionsOutcome ParseWatchOptions(int argc, const char* const* argv, WatchOptions* options,
                                 LineBuilder* error, const char* const* environment) {
  *options = WatchOptions();
  // Long options only, anywhere among the directories, as the service's
  // command line puts them; ":" tells a missing value apart, and getopt
  // itself prints nothing. getopt_long moves the directories behind the
  // options in argv, which is the process's own.
  enum : int { kCaldex = 1, kTimeout, kThen, kThenTimeout, kAlsoWritable, kHelp, kVersion };
  static constexpr struct option kLongOptions[] = {
      {"caldex", required_argument, nullptr, kCaldex},
      {"timeout", required_argument, nullptr, kTimeout},
      {"then", required_argument, nullptr, kThen},
      {"then-timeout", required_argument, nullptr, kThenTimeout},
      {"also-writable", required_argument, nullptr, kAlsoWritable},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  char* const* words = const_cast<char* const*>(argv);
  opterr = 0;
  optind = 1;
  for (;;) {
    const int option = getopt_long(argc, words, ":", kLongOptions, nullptr);
    if (option == -1) break;
    const int missing = option == ':' ? optopt : 0;
    if (option == kHelp) return OptionsOutcome::kHelp;
    if (option == kVersion) return OptionsOutcome::kVersion;
    if (option == kCaldex || missing == kCaldex) {
      if (missing != 0 || optarg[0] == '\0') {
        error->Format(kCaldexNeedsPath);
        return OptionsOutcome::kError;
      }
      options->caldex_path = optarg;
    } else if (option == kTimeout || missing == kTimeout) {
      if (missing != 0 || !ParseSeconds(optarg, &options->timeout_seconds)) {
        error->Format(kTimeoutNeedsSeconds);
        return OptionsOutcome::kError;
      }
    } else if (option == kThen || missing == kThen) {
      if (missing != 0) {
        error->Format(kThenNeedsCommand);
        return OptionsOutcome::kError;
      }
      // An empty command is none, so that the service can always pass its
      // setting, set or not.
      options->then_command = optarg[0] == '\0' ? nullptr : optarg;
    } else if (option == kThenTimeout || missing == kThenTimeout) {
      if (missing != 0 || !ParseSeconds(optarg, &options->then_timeout_seconds)) {
        error->Format(kThenTimeoutNeedsSeconds);
        return OptionsOutcome::kError;
      }
    } else if (option == kAlsoWritable || missing == kAlsoWritable) {
      if (missing != 0 || optarg[0] == '\0') {
        error->Format(kWritableNeedsDirectory);
        return OptionsOutcome::kError;
      }
      if (!AddWritablePlace(optarg, options, error)) return OptionsOutcome::kError;
    } else {
      error->Format(kWatchUnknownOption, {LinePart::Printable(argv[optind - 1])});
      return OptionsOutcome::kError;
    }
  }
  if (!AddWritableVariable(options, error)) return OptionsOutcome::kError;
  for (int i = optind; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] == '\0') {
      error->Format(kEmptyDirectoryName);
      return OptionsOutcome::kError;
    }
    if (options->directory_count == kMaxWatchedDirectories) {
      error->Format(kDirectoriesAtMost, {kMaxWatchedDirectories});
      return OptionsOutcome::kError;
    }
    options->directories[options->directory_count++] = arg;
  }
  if (options->directory_count == 0) {
    NoDirectoryLine(environment, error);
    return OptionsOutcome::kError;
  }
  return OptionsOutcome::kWatch;
}

}  // namespace caldex
