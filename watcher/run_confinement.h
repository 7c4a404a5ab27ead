// What the kernel lets a run reach, where it can enforce it: on Linux with
// Landlock, each caldex run is restricted in its child, before the exec, to
//
//   - the mapped drives' trees (every CALDEX_DRIVE_* directory): read and
//     write, but no device, FIFO, socket or symbolic link made there;
//   - the places the sysop named outside the drives (--also-writable,
//     CALDEX_WATCH_WRITABLE: a web root a board directory is linked to):
//     the same;
//   - the private directory of the calls' drop files: read;
//   - what the program needs to start: its own file (read and execute), the
//     zone files (/usr/share/zoneinfo, /etc/localtime: read), /dev/null,
//     and, for a program that is not a static ELF file (a build with the
//     sanitizers, a script given as --caldex), the system's programs and
//     libraries (/usr, /bin, /lib...), the program's own directory (read
//     and execute) and its own /proc/<pid> (read).
//
// No link, name or mistake can then lead a run anywhere else. TCP is closed
// to a run too, where the kernel handles it, and so are abstract Unix
// sockets and signals to processes outside the run.
//
// The --then command, the sysop's own, reads and runs what it likes and
// keeps the network, but writes only where a run may write: the drives and
// the places named (the web page caldex-list writes goes there).
//
// Only the access rights the kernel's Landlock ABI knows are asked for, so
// every kernel since 5.13 confines as far as it can; a kernel without
// Landlock (or a system without it, such as Windows) runs the programs
// without it, and the start line says which. Each child also gets
// no_new_privs, which Landlock needs.
#ifndef CALDEX_WATCHER_RUN_CONFINEMENT_H_
#define CALDEX_WATCHER_RUN_CONFINEMENT_H_

#include <cstddef>
#include <string_view>

#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "watcher/watch_options.h"

namespace caldex {

enum class ConfinedProgram { kRun, kThen };

// What a child puts in force before its exec.
struct ChildConfinement {
  int ruleset_fd = -1;  // -1: none
  // The child's own /proc/<pid> readable too, which a build with the
  // sanitizers reads (its memory map); a static caldex never does.
  bool own_proc = false;
};

class RunConfinement {
 public:
  // Asks the kernel which Landlock ABI it has; the start line, in `line`,
  // says whether runs are confined.
  void Prepare(const WatchOptions& options, const char* caldex, std::string_view drop_directory,
               LineBuilder* line);
  bool in_force() const { return abi_ > 0; }

  // The ruleset for the next child, built anew each time from what exists
  // now (a drive's directory that appeared since the start counts); none
  // when the kernel has no Landlock. False, with errno set, when the kernel
  // refused to build it: the program is not started then.
  bool Build(ConfinedProgram program, ChildConfinement* child) const;

 private:
  int abi_ = 0;
  const WatchOptions* options_ = nullptr;  // the places named
  const char* caldex_ = nullptr;
  bool static_program_ = false;  // caldex needs nothing but itself to start
  HostPath drop_directory_;
  HostPath beside_;            // the caldex beside the watcher
  HostPath caldex_directory_;  // the directory of caldex_
};

// The parent's copy of a ruleset, once the child has it (nothing for -1).
void ReleaseRuleset(const ChildConfinement& child);

// In the child, between fork and exec, with what Build gave (nothing
// without a ruleset): no_new_privs, then the restriction. False, with errno
// set, when it could not be put in force.
bool ConfineThisProcess(const ChildConfinement& child);

}  // namespace caldex

#endif  // CALDEX_WATCHER_RUN_CONFINEMENT_H_
