// Starting one caldex run, or the --then command, for the watcher.
//
// Both run as the watcher's own user, detached from it: in a session of
// their own (no controlling terminal, so nothing they do reaches the
// terminal the watcher was started from), standard input on /dev/null, and
// no descriptor beyond 0 to 2, whatever the watcher itself was given. A run
// gets the request's argument as its one argument, passed straight to
// execve (no shell sees it); standard output goes to /dev/null and standard
// error to a pipe that the watcher reads.
//
// Neither inherits the watcher's whole environment, only what a run or the
// command needs (see RunEnvironment), with NO_COLOR=1 so that screen lines
// come plain.
#ifndef CALDEX_WATCHER_CALDEX_RUN_H_
#define CALDEX_WATCHER_CALDEX_RUN_H_

#include <cstddef>
#include <string_view>

#include "common/board_file.h"
#include "common/checked_config.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "watcher/request_file.h"
#include "watcher/run_confinement.h"

namespace caldex {

constexpr size_t kMaxEnvironment = 1024;

// The variables of the watcher's environment that pass to the runs and the
// command, in a fixed table of pointers into the watcher's own: the drive
// mapping (CALDEX_DRIVE_*), CALDEX_LOCK_TIMEOUT, TZ for the logoff time,
// PATH, HOME, USER and LOGNAME for a command, and the locale (LANG, LC_*)
// for caldex-list's encoding. NO_COLOR=1 is added, and for a run
// CALDEX_OUTCOME_STATUS=1 (common/run_outcome.h); everything else (a
// LD_PRELOAD, a shell's functions, tokens, a terminal's name) is left out.
class RunEnvironment {
 public:
  // Builds the table from `environ`; false when it held more than fit (those
  // beyond are left out).
  bool Build(char* const* environ_strings);
  // The table for a run, with CALDEX_WATCH_CONFIG naming the configuration
  // file the watcher checked.
  char* const* ForRun(const CheckedConfig& config);
  char* const* pointers() const { return pointers_; }

 private:
  char checked_config_[kCheckedConfigEntrySize] = {};
  size_t count_ = 0;
  char* pointers_[kMaxEnvironment + 4] = {};
};

// True for a variable that RunEnvironment passes on ("NAME=value").
bool PassesToRuns(const char* entry);

// Whether the variable `entry` ("NAME=value") begins with `prefix` in the
// letter case that the system spells names in: as it is on Linux, in any
// case on Windows ("Path").
bool VariableStartsWith(const char* entry, std::string_view prefix);
// Whether `entry` is the variable `name`.
bool IsVariable(const char* entry, std::string_view name);
// The variables that this system's programs need beyond those that
// PassesToRuns names: none on Linux.
bool PassesOnThisSystem(const char* entry);

// The environment of the after-run command: the runs' environment with
// CALDEX_NODE_DIR set to the node's directory.
class HookEnvironment {
 public:
  // False when the directory's name does not fit; the variable is left out then.
  bool Build(const RunEnvironment& base, std::string_view node_directory);
  char* const* pointers() const { return pointers_; }

 private:
  char node_directory_[kHostPathCapacity + 32] = {};
  char* pointers_[kMaxEnvironment + 3] = {};
};

// A started child: on Linux its process id, also its session and process
// group; on Windows its process, and the job that holds it and everything
// it starts, which is killed whole.
struct ChildProcess {
  SystemHandle process = kNoHandle;
  SystemHandle job = kNoHandle;  // Windows only
};
// The reading end of the pipe on its output: non-blocking on Linux, opened
// for overlapped reads on Windows.
using ChildOutput = SystemHandle;

// The caldex beside the running program (the directory of /proc/self/exe;
// on Windows, caldex.exe in the directory of GetModuleFileName).
bool CaldexBesideThisProgram(HostPath* path);

// Starts `caldex` with `arguments` (a null-ended list after the program's
// own name), restricted as `confinement` says before the exec
// (run_confinement.h). False with errno set when it could
// not be started; otherwise `output` receives the reading end of the pipe on
// the run's standard error.
bool StartCaldex(const char* caldex, const char* const* arguments, char* const* environment,
                 const ChildConfinement& confinement, ChildProcess* child, ChildOutput* output);

// Starts `/bin/sh -c command` (on Windows `%ComSpec% /C command`) like a
// run, but with standard output and standard error both on the pipe, so
// that everything the command says reaches the journal.
bool StartHook(const char* command, const HookEnvironment& environment,
               const ChildConfinement& confinement, ChildProcess* child, ChildOutput* output);

// The line that says the --then command's shell (/bin/sh; on Windows the
// command shell) could not be started, "%s" for why.
LineTemplate HookShellFailure();

// Kills the process group (the job) of a child that StartCaldex or
// StartHook started. A child that has not yet made its session is killed
// alone.
void KillChildGroup(const ChildProcess& child);

}  // namespace caldex

#endif  // CALDEX_WATCHER_CALDEX_RUN_H_
