// A temporary board tree for tests, and running the built programs on it.
//
// The tree is drive C (CALDEX_DRIVE_C points at <root>/c) with the board's
// shared directory TRIBBS\MWORK, a node directory NODE1 and FD for
// LASTCALL.FD. Runs get a fixed time zone and no colours unless a test asks.
#ifndef CALDEX_TESTS_BOARD_FIXTURE_H_
#define CALDEX_TESTS_BOARD_FIXTURE_H_

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace caldex::testing {

// The programs under test: the ones this build made, or, where the
// environment variable CALDEX_TEST_PROGRAMS names a directory (an absolute
// path, since the programs start in the board's directories), the programs
// of the same names there: the musl build's (cmake/toolchain-musl.cmake),
// or a cross build's, each started through an emulator (see
// cmake/emulated-programs.cmake).
const char* ProgramUnderTest(const char* built);
// Whether the programs under test are a cross build's from
// CALDEX_TEST_PROGRAMS, each started through an emulator. A test that
// watches the started process itself (its system calls, its memory) would
// see the emulator there, and skips with this reason.
bool ProgramsEmulated();
constexpr const char* kEmulatedSkipReason =
    "the programs run under an emulator here (CALDEX_TEST_PROGRAMS), whose system calls and "
    "memory a trace would see";

// Whether the programs under test are Windows programs run under Wine: the
// directory CALDEX_TEST_PROGRAMS names holds caldex.exe beside its launcher
// (see cmake/emulated-programs.cmake). Windows has no Unix modes or owners, and
// a Wine prefix serves one user, so the tests of those skip there with one
// of these reasons.
bool ProgramsUnderWine();
// Under Wine: the host directory of the Windows drive C, the drive_c of the
// Wine prefix that the programs use (the build directory's wine-prefix,
// beside the programs' directory).
std::string WineDriveC();
constexpr const char* kWineUsersSkipReason =
    "the programs run under Wine here, whose prefix serves its own user only: no run as "
    "another user";
constexpr const char* kWineModesSkipReason =
    "the programs run under Wine here: Windows keeps no Unix file modes, no file or link "
    "owners that Wine shows";
constexpr const char* kWineDrivesSkipReason =
    "the programs run under Wine here: on Windows a drive without its CALDEX_DRIVE_ variable is "
    "that Windows drive, and a relative path is on the working directory's drive";
constexpr const char* kWineZonesSkipReason =
    "the programs run under Wine here: the Windows C run-time reads TZ as a POSIX rule only, "
    "never a zone file";
constexpr const char* kWineBreakSkipReason =
    "the programs run under Wine here, which hands a Unix SIGINT to no console control handler";
constexpr const char* kWineDescriptorsSkipReason =
    "the programs run under Wine here, which itself takes the standard descriptors left closed";
constexpr const char* kWineFileLinksSkipReason =
    "the programs run under Wine here, which shows a host's link to a file as no link at all, so "
    "an open through one ends where no checked path led and is refused";

// Takes the run lock on the open lock file `fd` as a node's run would hold
// it: with flock, or, for programs under Wine, whose LockFileEx sees the
// host's POSIX record locks but not flock, with an fcntl lock of the whole
// file. True when it is held.
bool HoldLock(int fd, bool exclusive);
// Gives up a lock that HoldLock took.
void ReleaseLock(int fd);

#define CALDEX_UPDATER_BINARY ::caldex::testing::ProgramUnderTest(CALDEX_BUILT_UPDATER)
#define CALDEX_CONVERTER_BINARY ::caldex::testing::ProgramUnderTest(CALDEX_BUILT_CONVERTER)
#define CALDEX_WATCHER_BINARY ::caldex::testing::ProgramUnderTest(CALDEX_BUILT_WATCHER)
#define CALDEX_LISTER_BINARY ::caldex::testing::ProgramUnderTest(CALDEX_BUILT_LISTER)
#define CALDEX_IBBS_BINARY ::caldex::testing::ProgramUnderTest(CALDEX_BUILT_IBBS)

// The values of a TRIBBS.SYS; ToText() gives the 19 lines ending in CR LF.
struct DropFile {
  std::string record = "1";
  std::string name = "JOHN DOE";
  std::string security = "10";
  std::string city = "SPRINGFIELD, IL";
  std::string node = "1";
  std::string rate = "2400";
  std::string alias = "";
  std::string ToText() const;
};

// A 256-byte user record whose bytes 118 to 122 hold `logon`.
std::string UserRecord(const std::string& logon);

// A 79-byte list record built from its fields.
std::string ListRecord(uint8_t node, const std::string& name, const std::string& city,
                       uint16_t rate, const std::string& logon, const std::string& logoff);

// A 67-byte list record of the 1.x form: the current record without its
// two times.
std::string OldListRecord(uint8_t node, const std::string& name, const std::string& city,
                          uint16_t rate);

// The plain bulletin's rows above its first entry and below its last.
std::string PlainBulletinHead();
std::string PlainBulletinTail();

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// "NAME=VALUE" strings for a program's environment: PATH and the sanitizers'
// settings of the test process, then `env`; of two settings of one name the
// later wins.
std::vector<std::string> EnvironmentStrings(const EnvPairs& env);

// Pointers to the strings, ending in a null pointer, as execve takes them.
std::vector<char*> NullTerminated(std::vector<std::string>& strings);

struct RunResult {
  int exit_code = -1;  // the exit code, or 128 + signal
  std::string out;
  std::string err;
};

class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  const std::string& root() const { return root_; }
  std::string drive_c() const { return root_ + "/c"; }
  // The host path of a DOS path on drive C, spelled as given ("C:\A\B" -> <root>/c/A/B).
  std::string Host(const std::string& dos_path) const;

  void Write(const std::string& dos_or_host, const std::string& bytes) const;
  std::optional<std::string> Read(const std::string& dos_or_host) const;
  bool Exists(const std::string& dos_or_host) const;

  // A configuration file at C:\NODE1\CALDEX.CFG from its seven lines;
  // returns its host path.
  std::string WriteConfig(const std::vector<std::string>& lines,
                          const std::string& dos_path = "C:\\NODE1\\CALDEX.CFG") const;
  // The usual configuration: node 1, security 10 to 100, name mode `name_mode`,
  // LASTCALL.FD in C:\FD, bulletins C:\BULL\LAST.TXT and C:\BULL\LAST.ANS.
  std::string WriteStandardConfig(const std::string& name_mode = "NAME") const;
  void WriteDropFile(const DropFile& drop, const std::string& dos_dir = "C:\\NODE1") const;
  // USERS.DAT holding `count` records, record n with logon time "0n:00"-like values.
  void WriteUsers(int count) const;

  // What a run of the programs gets: CALDEX_DRIVE_C for this board, TZ=UTC
  // and NO_COLOR=1, then `extra`.
  EnvPairs RunEnvironment(const EnvPairs& extra = {}) const;

  RunResult Run(const std::vector<std::string>& args, const EnvPairs& env = {},
                const std::string& cwd = "") const;
  RunResult RunConverter(const EnvPairs& env = {}) const;
  // The same as another user: `as_user` is a prefix from AsUser().
  RunResult RunAs(const std::vector<std::string>& as_user, const std::vector<std::string>& args,
                  const EnvPairs& env = {}) const;
  RunResult RunConverterAs(const std::vector<std::string>& as_user, const EnvPairs& env = {}) const;

  // The standard board with one caller ready: config, drop file, users.
  std::string PrepareCaller(const DropFile& drop, const std::string& name_mode = "NAME") const;

 private:
  RunResult RunProgram(const std::vector<std::string>& prefix, const std::string& binary,
                       const std::vector<std::string>& args, const EnvPairs& env,
                       const std::string& cwd) const;
  std::string root_;
};

// A TZ value under which the local clock reads hour:minute:00 now, and so
// hour:minute for the next minute: the offset is given to the second.
std::string TzShowing(int hour, int minute);

// A board whose drive C is mapped for the test process itself, so that the
// programs' modules can be called in process on it.
class MappedBoard : public TempBoard {
 public:
  MappedBoard();
  ~MappedBoard();
};

// A program running in the background in a process group of its own, with
// its standard output and standard error gathered as they come; the
// destructor kills the group, so that no test leaves a process behind.
class BackgroundProcess {
 public:
  BackgroundProcess() = default;
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool Start(const std::vector<std::string>& argv, const EnvPairs& env, const std::string& cwd);
  // Reads output until `text` has appeared `count` times; false when
  // `timeout_ms` passed first or the program ended without it.
  bool WaitFor(const std::string& text, int timeout_ms, int count = 1);
  // Reads output for `ms` milliseconds.
  void Gather(int ms);
  // Sends `signal` and waits for the end; returns the exit code (128 +
  // signal when one ended it), or -1 after `timeout_ms`, when the group is
  // killed.
  int Stop(int signal = 15, int timeout_ms = 10000);
  bool Running();
  pid_t pid() const { return pid_; }
  // Standard output and standard error, as one text.
  const std::string& output() const { return output_; }
  // How often `text` occurs in the output.
  int Count(const std::string& text) const;

 private:
  void ReadFor(int ms);
  pid_t pid_ = -1;
  int fd_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string output_;
};

// How a started program's standard descriptor is set: to one of the test's
// descriptors (>= 0), to /dev/null, or left closed.
constexpr int kDevNull = -1;
constexpr int kClosed = -2;

// A program to start: its arguments (the first names the binary), its
// environment as EnvironmentStrings merges it, and its directory.
struct ProcessLaunch {
  std::vector<std::string> argv;
  EnvPairs env;
  std::string cwd;  // empty: the test's own
  int in = kDevNull;
  int out = kDevNull;
  int err = kDevNull;
  // When gate >= 0, the child closes gate_writer and waits for end of file on
  // gate before it starts the program, so that a test can release many at
  // once by closing its writing end.
  int gate = -1;
  int gate_writer = -1;
  // The child stops itself with SIGSTOP, before the gate, for the parent to
  // trace it.
  bool traced = false;
  // The program leads a process group of its own, which a test can kill
  // whole.
  bool own_process_group = false;
};

// Starts the program (SIGPIPE back at its default) and returns its process
// id, or -1. Everything is built before the fork: the child makes only
// async-signal-safe calls.
pid_t StartProcess(const ProcessLaunch& launch);

// The exit code in a wait status, or 128 + the signal that ended the process.
int ExitCodeOf(int status);
// Waits for the process and returns ExitCodeOf its status.
int WaitForExit(pid_t pid);

// Runs a program with arguments and environment; kills it after `timeout_seconds`.
RunResult RunCommand(const std::vector<std::string>& argv, const EnvPairs& env,
                     const std::string& cwd, int timeout_seconds = 60);

// Whether the tests may run programs as other users: root, with setpriv.
bool CanSwitchUsers();

// The words that run a command as user `uid` of group `gid` with the
// supplementary groups `groups` (setpriv from util-linux).
std::vector<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups = {});

// The board's user of the tests that run as root: nobody.
constexpr uid_t kBoardUser = 65534;

// The words that start a program as the board's user: setpriv as root,
// nothing otherwise (the tests' own user is the board's then), nor with the
// programs under Wine.
std::vector<std::string> AsBoardUser();

// Gives the board's user `path` and everything below it, as a sysop's board
// is; as root alone, and not under Wine.
void GiveToBoardUser(const std::string& path);

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_BOARD_FIXTURE_H_
