// The command line of caldex-watch:
//
//   caldex-watch [--caldex PATH] [--timeout SECONDS] [--also-writable DIR]...
//                [--then COMMAND [--then-timeout SECONDS]] DIRECTORY...
//
// Each DIRECTORY is a node's door directory, a DOS name mapped through
// CALDEX_DRIVE_<LETTER> like every name caldex takes, or a host path.
// --also-writable, as often as needed, and CALDEX_WATCH_WRITABLE (host
// directories separated by ':') name the places outside the drives that
// runs and the --then command may write where the kernel confines them
// (run_confinement.h): a web root that a board directory is linked to.
#ifndef CALDEX_WATCHER_WATCH_OPTIONS_H_
#define CALDEX_WATCHER_WATCH_OPTIONS_H_

#include <cstddef>

#include "common/diagnostics.h"

namespace caldex {

constexpr size_t kMaxWatchedDirectories = 64;
constexpr int kDefaultRunTimeoutSeconds = 60;
constexpr int kMaxRunTimeoutSeconds = 86400;
constexpr int kDefaultThenTimeoutSeconds = 30;
constexpr size_t kMaxWritablePlaces = 16;
constexpr size_t kWritableVariableCapacity = 4096;

struct WatchOptions {
  const char* caldex_path = nullptr;  // null: the caldex beside this program
  int timeout_seconds = kDefaultRunTimeoutSeconds;
  // Run through /bin/sh -c after each run that changed the list; null (or
  // an empty --then): none.
  const char* then_command = nullptr;
  int then_timeout_seconds = kDefaultThenTimeoutSeconds;
  const char* directories[kMaxWatchedDirectories] = {};
  size_t directory_count = 0;
  // Host directories outside the drives that runs may write.
  const char* writable[kMaxWritablePlaces] = {};
  size_t writable_count = 0;
  char writable_variable[kWritableVariableCapacity] = {};  // CALDEX_WATCH_WRITABLE, split at ':'
};

enum class OptionsOutcome { kWatch, kHelp, kVersion, kError };

// Reads the command line, and CALDEX_WATCH_WRITABLE; on kError, `error`
// holds the line to show. The environment, when given, tells a command line
// without directories that a service built from its settings (see
// NoDirectoryLine).
OptionsOutcome ParseWatchOptions(int argc, const char* const* argv, WatchOptions* options,
                                 LineBuilder* error, const char* const* environment = nullptr);

// The line for a command line without directories. Where the environment
// holds a service's settings (a CALDEX_WATCH_ variable, or a CALDEX_ one
// that nobody reads, as a misspelt setting is), it says that
// CALDEX_WATCH_DIRECTORIES was empty or not set, names the settings the
// watcher reads, and names the first variable that is none of them.
void NoDirectoryLine(const char* const* environment, LineBuilder* line);

extern const char kWatchUsage[];

}  // namespace caldex

#endif  // CALDEX_WATCHER_WATCH_OPTIONS_H_
