// Starting one caldex run for the watcher, and seeing whether it changed the
// caller list.
//
// The run gets the request's argument as its one argument, passed straight
// to execve (no shell sees it), and the watcher's environment without
// CLICOLOR_FORCE and with NO_COLOR=1, so that its screen lines come plain.
// It runs in a process group of its own, so that a run that hangs can be
// killed whole, with standard input and output on /dev/null and standard
// error on a pipe that the watcher reads.
#ifndef CALDEX_WATCHER_CALDEX_RUN_H_
#define CALDEX_WATCHER_CALDEX_RUN_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "common/dos_path.h"
#include "watcher/request_file.h"

namespace caldex {

constexpr size_t kMaxEnvironment = 1024;

// The run's environment in a fixed table of pointers into the watcher's own.
class RunEnvironment {
 public:
  // Builds the table from `environ`; false when it held more than fit (those
  // beyond are left out).
  bool Build(char* const* environ_strings);
  char* const* pointers() const { return pointers_; }

 private:
  char* pointers_[kMaxEnvironment + 2] = {};
};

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

// The caldex beside the running program (the directory of /proc/self/exe).
bool CaldexBesideThisProgram(HostPath* path);

// Who a run is: a watcher running as root becomes the request's owner, with
// the request's group as its only group, before caldex starts; any other
// watcher's runs are its own user's.
struct RunIdentity {
  uid_t user = 0;
  gid_t group = 0;
};

// Starts `caldex` with `argument` as `identity`. Returns the process id
// (also its process group), or -1 with errno set; `output_fd` receives the
// non-blocking read end of the pipe on the run's standard error.
pid_t StartCaldex(const char* caldex, const char* argument, const RunEnvironment& environment,
                  const RunIdentity& identity, int* output_fd);

// Starts `/bin/sh -c command` like a run (its own process group, standard
// input on /dev/null), but with standard output and standard error both on
// the pipe, so that everything the command says reaches the journal.
pid_t StartHook(const char* command, const HookEnvironment& environment, int* output_fd);

// What the list file looked like: a run that listed a caller replaces it,
// which gives it a new inode, size or modification time.
struct ListFileState {
  bool exists = false;
  FileIdentity identity;
};

// C:\TRIBBS\MWORK\CALDEX.DAT through the drive mapping.
ListFileState TakeListFileState();
bool ListFileChanged(const ListFileState& before, const ListFileState& after);

}  // namespace caldex

#endif  // CALDEX_WATCHER_CALDEX_RUN_H_
