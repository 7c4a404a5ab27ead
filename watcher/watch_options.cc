#include "watcher/watch_options.h"

#include <cstring>
#include <string_view>

#include "watcher/messages.h"

namespace caldex {

const char kWatchUsage[] =
    "Usage: caldex-watch [--caldex PATH] [--timeout SECONDS]\n"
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
    "  --then COMMAND     after each run that changed the list, run COMMAND with\n"
    "                     /bin/sh -c, the node's directory in CALDEX_NODE_DIR\n"
    "  --then-timeout SECONDS  a COMMAND that takes longer is killed (default: 30)\n"
    "  --help, --version  show this text or the version, and exit\n"
    "\n"
    "Environment: CALDEX_DRIVE_C=DIR and the other drive variables, as for caldex;\n"
    "the runs get them, CALDEX_LOCK_TIMEOUT, TZ, PATH, HOME, USER, LOGNAME, LANG\n"
    "and LC_*, nothing else. Runs as the board's user, never as root; a request\n"
    "runs only with a configuration of that user or root that nobody else can\n"
    "write. Every line goes to standard error.\n"
    "SIGTERM or SIGINT ends the watcher after the current run. See caldex-watch(1).\n";

namespace {

// The value of "--name VALUE" or "--name=VALUE", or null when `arg` is not
// that option. A missing value gives the empty text.
const char* OptionValue(const char* name, int argc, const char* const* argv, int* index) {
  const char* arg = argv[*index];
  const size_t length = strlen(name);
  if (strncmp(arg, name, length) != 0) return nullptr;
  if (arg[length] == '=') return arg + length + 1;
  if (arg[length] != '\0') return nullptr;
  if (*index + 1 >= argc) return "";
  ++*index;
  return argv[*index];
}

bool ParseSeconds(const char* text, int* seconds) {
  if (text[0] == '\0') return false;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + (*c - '0');
    if (value > kMaxRunTimeoutSeconds) return false;
  }
  if (value < 1) return false;
  *seconds = static_cast<int>(value);
  return true;
}

}  // namespace

OptionsOutcome ParseWatchOptions(int argc, const char* const* argv, WatchOptions* options,
                                 LineBuilder* error) {
  *options = WatchOptions();
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!options_end && arg[0] == '-' && arg[1] == '-') {
      if (strcmp(arg, "--") == 0) {
        options_end = true;
        continue;
      }
      if (strcmp(arg, "--help") == 0) return OptionsOutcome::kHelp;
      if (strcmp(arg, "--version") == 0) return OptionsOutcome::kVersion;
      if (const char* path = OptionValue("--caldex", argc, argv, &i)) {
        if (path[0] == '\0') {
          error->Add(kCaldexNeedsPath);
          return OptionsOutcome::kError;
        }
        options->caldex_path = path;
        continue;
      }
      if (const char* seconds = OptionValue("--timeout", argc, argv, &i)) {
        if (!ParseSeconds(seconds, &options->timeout_seconds)) {
          error->Add(kTimeoutNeedsSeconds);
          return OptionsOutcome::kError;
        }
        continue;
      }
      if (strcmp(arg, "--then") == 0 && i + 1 >= argc) {
        error->Add(kThenNeedsCommand);
        return OptionsOutcome::kError;
      }
      if (const char* command = OptionValue("--then", argc, argv, &i)) {
        // An empty command is none, so that the service can always pass its
        // setting, set or not.
        options->then_command = command[0] == '\0' ? nullptr : command;
        continue;
      }
      if (const char* seconds = OptionValue("--then-timeout", argc, argv, &i)) {
        if (!ParseSeconds(seconds, &options->then_timeout_seconds)) {
          error->Add(kThenTimeoutNeedsSeconds);
          return OptionsOutcome::kError;
        }
        continue;
      }
      error->Add(kWatchUnknownOption).AddPrintable(arg).Add(kWatchTryHelp);
      return OptionsOutcome::kError;
    }
    if (arg[0] == '\0') {
      error->Add(kEmptyDirectoryName);
      return OptionsOutcome::kError;
    }
    if (options->directory_count == kMaxWatchedDirectories) {
      error->Add(kAtMost).AddNumber(kMaxWatchedDirectories).Add(kDirectoriesAtMost);
      return OptionsOutcome::kError;
    }
    options->directories[options->directory_count++] = arg;
  }
  if (options->directory_count == 0) {
    error->Add(kNoDirectory);
    return OptionsOutcome::kError;
  }
  return OptionsOutcome::kWatch;
}

}  // namespace caldex
