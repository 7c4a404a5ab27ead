/*
 * Starts caldex and the hook's shell as child processes and kills them by process group.
 * StartCaldex and StartHook each give an argument list to StartProgram, which makes a pipe and
 * forks; the child goes on to execve in BecomeProgram, while the parent keeps the reading end as
 * the output. A false return means that the pipe or the fork failed: a child that cannot be
 * confined or executed writes its reason to the pipe and exits with 127.
 */
#include "watcher/caldex_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "watcher/line_relay.h"
#include "watcher/messages.h"
#include "watcher/run_confinement.h"

namespace caldex {
namespace {

// Closes every descriptor from 3 up. close_range does it in one call; a
// kernel before 5.9 gets the descriptors a process may have one by one.
void CloseDescriptorsAboveStandard() {
#ifdef SYS_close_range
  if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
#endif
  const long limit = sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) close(static_cast<int>(fd));
}

// In the child, between fork and execve: only plain system calls. Standard
// error, and standard output too when `output_on_pipe`, go to the pipe.
[[noreturn]] void BecomeProgram(const char* program, const char* const* argv, char* const* envp,
                                int error_write_fd, bool output_on_pipe,
                                const ChildConfinement& confinement) {
  // A session of its own: no controlling terminal, and a process group that
  // the watcher kills whole.
  setsid();
  // The signal mask and ignored signals outlive execve, so what the parent blocks, or a SIGPIPE it
  // ignores, would otherwise stay so in the program.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGPIPE, &standard, nullptr);
  // dup2 leaves close-on-exec off its copies, so 0, 1 and 2 stay open in the program. The pipe has
  // to go over 1 after /dev/null does.
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 1);
  }
  if (output_on_pipe) dup2(error_write_fd, 1);
  dup2(error_write_fd, 2);
  LineBuilder line;
  if (!ConfineThisProcess(confinement)) {
    line.Format(kCannotConfine, {strerror(errno)});
    WriteLine(2, "", line.view());
    _exit(127);
  }
  CloseDescriptorsAboveStandard();
  execve(program, const_cast<char* const*>(argv), envp);
  line.Format(kChildCannotStart, {LinePart::Printable(program), strerror(errno)});
  WriteLine(2, "", line.view());
  _exit(127);
}

pid_t StartProgram(const char* program, const char* const* argv, char* const* envp,
                   bool output_on_pipe, const ChildConfinement& confinement, int* output_fd) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = fork();
  if (pid < 0) {
    // close may change errno, and the caller is to see why fork failed.
    const int fork_error = errno;
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    errno = fork_error;
    return -1;
  }
  if (pid == 0) BecomeProgram(program, argv, envp, pipe_fds[1], output_on_pipe, confinement);
  // While the parent held a writing end, its reads would never come to end of file. O_NONBLOCK
  // then touches the reading end alone: the child's writes still wait on a full pipe.
  close(pipe_fds[1]);
  fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
  *output_fd = pipe_fds[0];
  return pid;
}

}  // namespace

bool VariableStartsWith(const char* entry, std::string_view prefix) {
  return strncmp(entry, prefix.data(), prefix.size()) == 0;
}

bool PassesOnThisSystem(const char* /*entry*/) {
  return false;
}

bool CaldexBesideThisProgram(HostPath* path) {
  char self[kHostPathCapacity];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self));
  // readlink adds no NUL and cuts a long path without an error, so a result that fills the buffer
  // counts as cut.
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(self)) return false;
  std::string_view program(self, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  if (slash == std::string_view::npos) return false;
  return path->Assign(program.substr(0, slash + 1)) && path->Append("caldex");
}

bool StartCaldex(const char* caldex, const char* const* arguments, char* const* environment,
                 const ChildConfinement& confinement, ChildProcess* child, ChildOutput* output) {
  // The first argument is caldex's own name, as a shell would give it.
  constexpr size_t kMaxArguments = 8;
  // Room for the name, eight arguments and the closing null: after the eighth, count is 9, the
  // last index.
  const char* argv[kMaxArguments + 2] = {"caldex"};
  size_t count = 1;
  while (count <= kMaxArguments && arguments[count - 1] != nullptr) {
    argv[count] = arguments[count - 1];
    ++count;
  }
  argv[count] = nullptr;
  int output_fd = -1;
  const pid_t pid = StartProgram(caldex, argv, environment, false, confinement, &output_fd);
  if (pid < 0) return false;
  child->process = pid;
  *output = output_fd;
  return true;
}

bool StartHook(const char* command, const HookEnvironment& environment,
               const ChildConfinement& confinement, ChildProcess* child, ChildOutput* output) {
  const char* argv[] = {"sh", "-c", command, nullptr};
  int output_fd = -1;
  const pid_t pid =
      StartProgram("/bin/sh", argv, environment.pointers(), true, confinement, &output_fd);
  if (pid < 0) return false;
  child->process = pid;
  *output = output_fd;
  return true;
}

LineTemplate HookShellFailure() {
  return kThenNoShell;
}

void KillChildGroup(const ChildProcess& child) {
  const pid_t pid = static_cast<pid_t>(child.process);
  // setsid in the child makes its pid the group's id. Just after the fork that group may not exist
  // yet; on ESRCH the child alone gets the signal.
  if (kill(-pid, SIGKILL) != 0 && errno == ESRCH) kill(pid, SIGKILL);
}

}  // namespace caldex
