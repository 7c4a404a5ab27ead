#include <errno.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "watcher/caldex_run.h"
#include "watcher/messages.h"
#include "watcher/windows_names.h"

// On Windows a run and the command start with CreateProcess, suspended,
// into a job of their own that is killed whole, and resumed once in it; with
// CREATE_NO_WINDOW they share no console with the watcher, so that the
// console's Ctrl+C reaches only the watcher, as a run's own session keeps
// the terminal's signals from it on Linux. Standard input and output are
// NUL, standard error (and the command's output) the writing end of a pipe
// that the watcher reads with overlapped reads. The only inheritable
// handles are these two, made inheritable just for the one CreateProcess
// (the watcher starts nothing else meanwhile).
namespace caldex {
namespace {

constexpr size_t kCommandLineCapacity = 32768;

// Appends `argument` to the command line the way CommandLineToArgvW takes
// it back: as it is when it has no blank or quote and is not empty;
// otherwise in quotes, with each quote after its backslashes, and the
// backslashes before a quote or the closing quote, doubled.
bool AppendArgument(std::string_view argument, wchar_t* line, size_t* used) {
  static wchar_t wide[kCommandLineCapacity];
  if (!ToWide(argument, wide, kCommandLineCapacity)) return false;
  const size_t length = wcslen(wide);
  const auto put = [&](wchar_t c) {
    if (*used + 1 >= kCommandLineCapacity) return false;
    line[(*used)++] = c;
    return true;
  };
  if (*used > 0 && !put(L' ')) return false;
  const bool plain = length > 0 && wcspbrk(wide, L" \t\n\v\"") == nullptr;
  if (plain) {
    for (size_t i = 0; i < length; ++i) {
      if (!put(wide[i])) return false;
    }
    line[*used] = L'\0';
    return true;
  }
  if (!put(L'"')) return false;
  size_t backslashes = 0;
  for (size_t i = 0; i < length; ++i) {
    if (wide[i] == L'\\') {
      ++backslashes;
      continue;
    }
    const size_t count = wide[i] == L'"' ? 2 * backslashes + 1 : backslashes;
    for (size_t b = 0; b < count; ++b) {
      if (!put(L'\\')) return false;
    }
    backslashes = 0;
    if (!put(wide[i])) return false;
  }
  for (size_t b = 0; b < 2 * backslashes; ++b) {
    if (!put(L'\\')) return false;
  }
  if (!put(L'"')) return false;
  line[*used] = L'\0';
  return true;
}

// The environment block: each "NAME=value" in UTF-16 and NUL-terminated,
// and one more NUL at its end.
bool BuildEnvironmentBlock(char* const* environment, wchar_t* block, size_t capacity) {
  size_t used = 0;
  for (char* const* entry = environment; *entry != nullptr; ++entry) {
    const size_t length = strlen(*entry);
    if (used + 2 >= capacity) return false;
    const int got = MultiByteToWideChar(CP_ACP, 0, *entry, static_cast<int>(length), block + used,
                                        static_cast<int>(capacity - used - 2));
    if (got <= 0) return false;
    used += static_cast<size_t>(got);
    block[used++] = L'\0';
  }
  block[used++] = L'\0';
  return true;
}

// The reading end of a new pipe, for overlapped reads, and its writing end,
// inheritable. A named pipe of a name of this process's own: an anonymous
// pipe cannot be read with overlapped reads.
bool MakeOutputPipe(HANDLE* read_end, HANDLE* write_end) {
  static unsigned serial = 0;
  wchar_t name[96];
  swprintf(name, sizeof(name) / sizeof(name[0]), L"\\\\.\\pipe\\caldex-watch.%lu.%u",
           GetCurrentProcessId(), serial++);
  *read_end = CreateNamedPipeW(
      name, PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  if (*read_end == INVALID_HANDLE_VALUE) return false;
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  *write_end = CreateFileW(name, GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr);
  if (*write_end == INVALID_HANDLE_VALUE) {
    CloseHandle(*read_end);
    return false;
  }
  return true;
}

bool StartProgram(const wchar_t* program, const wchar_t* command_line, char* const* environment,
                  bool output_on_pipe, ChildProcess* child, ChildOutput* output) {
  static wchar_t block[kCommandLineCapacity * 2];
  if (!BuildEnvironmentBlock(environment, block, sizeof(block) / sizeof(block[0]))) {
    errno = E2BIG;
    return false;
  }
  // The command line is the child's to change.
  static wchar_t line[kCommandLineCapacity];
  wcsncpy(line, command_line, kCommandLineCapacity - 1);
  line[kCommandLineCapacity - 1] = L'\0';
  HANDLE read_end = INVALID_HANDLE_VALUE;
  HANDLE write_end = INVALID_HANDLE_VALUE;
  if (!MakeOutputPipe(&read_end, &write_end)) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  const HANDLE null_device =
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherited, OPEN_EXISTING, 0, nullptr);
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  // The job's processes end with the watcher too, should it be killed.
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job != nullptr) {
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_device;
  startup.hStdOutput = output_on_pipe ? write_end : null_device;
  startup.hStdError = write_end;
  PROCESS_INFORMATION started = {};
  const bool created =
      job != nullptr && null_device != INVALID_HANDLE_VALUE &&
      CreateProcessW(program, line, nullptr, nullptr, TRUE,
                     CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block,
                     nullptr, &startup, &started);
  const DWORD error = GetLastError();
  CloseHandle(write_end);
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  if (!created) {
    CloseHandle(read_end);
    if (job != nullptr) CloseHandle(job);
    SetErrnoFromWindows(error);
    return false;
  }
  // A process already in a job that allows none inside it runs without
  // one; its leftovers then end only on their own.
  AssignProcessToJobObject(job, started.hProcess);
  ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  child->process = FromHandle(started.hProcess);
  child->job = FromHandle(job);
  *output = FromHandle(read_end);
  return true;
}

}  // namespace

// Windows spells a variable's name in any letter case ("Path").
bool VariableStartsWith(const char* entry, std::string_view prefix) {
  return _strnicmp(entry, prefix.data(), prefix.size()) == 0;
}

// A Windows program needs SystemRoot to start, and the user's temporary
// directory (TEMP, TMP) and profile for its files.
bool PassesOnThisSystem(const char* entry) {
  static constexpr std::string_view kWindowsNames[] = {
      "SystemRoot", "SystemDrive", "windir", "TEMP", "TMP", "USERPROFILE", "USERNAME", "ComSpec"};
  for (std::string_view name : kWindowsNames) {
    if (IsVariable(entry, name)) return true;
  }
  return false;
}

bool CaldexBesideThisProgram(HostPath* path) {
  static wchar_t self[kWidePathCapacity];
  const DWORD length = GetModuleFileNameW(nullptr, self, kWidePathCapacity);
  if (length == 0 || length >= kWidePathCapacity) return false;
  static char narrow[kHostPathCapacity];
  const size_t size = ToNarrow(self, length, narrow, sizeof(narrow));
  const std::string_view program(narrow, size);
  const size_t slash = program.find_last_of("\\/");
  if (size == 0 || slash == std::string_view::npos) return false;
  return path->Assign(program.substr(0, slash + 1)) && path->Append("caldex.exe");
}

// Windows has no Landlock: the confinement is always none (run_confinement_win.cc).
bool StartCaldex(const char* caldex, const char* const* arguments, char* const* environment,
                 const ChildConfinement&, ChildProcess* child, ChildOutput* output) {
  static wchar_t program[kWidePathCapacity];
  static wchar_t line[kCommandLineCapacity];
  size_t used = 0;
  line[0] = L'\0';
  // The first word is caldex's own name, as a shell would give it.
  bool fits = ToWide(caldex, program, kWidePathCapacity) && AppendArgument("caldex", line, &used);
  for (size_t i = 0; fits && arguments[i] != nullptr; ++i) {
    fits = AppendArgument(arguments[i], line, &used);
  }
  if (!fits) {
    errno = E2BIG;
    return false;
  }
  return StartProgram(program, line, environment, false, child, output);
}

// The command goes to the command shell as it is, after /C: cmd.exe takes
// the rest of its command line as the command.
bool StartHook(const char* command, const HookEnvironment& environment, const ChildConfinement&,
               ChildProcess* child, ChildOutput* output) {
  static wchar_t shell[kWidePathCapacity];
  const DWORD length = GetEnvironmentVariableW(L"ComSpec", shell, kWidePathCapacity);
  if (length == 0 || length >= kWidePathCapacity) {
    const UINT system = GetSystemDirectoryW(shell, kWidePathCapacity - 16);
    if (system == 0) {
      SetErrnoFromWindows(GetLastError());
      return false;
    }
    wcscat(shell, L"\\cmd.exe");
  }
  static wchar_t wide_command[kCommandLineCapacity];
  static wchar_t line[kCommandLineCapacity];
  if (!ToWide(command, wide_command, kCommandLineCapacity) ||
      swprintf(line, kCommandLineCapacity, L"cmd /C %ls", wide_command) < 0) {
    errno = E2BIG;
    return false;
  }
  return StartProgram(shell, line, environment.pointers(), true, child, output);
}

LineTemplate HookShellFailure() {
  return kThenNoCommandShell;
}

void KillChildGroup(const ChildProcess& child) {
  if (child.job == kNoHandle || !TerminateJobObject(AsHandle(child.job), 1)) {
    TerminateProcess(AsHandle(child.process), 1);
  }
}

}  // namespace caldex
