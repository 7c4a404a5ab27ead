/*
 * Builds a throwaway board tree on the host, fills it with drop files, user records and
 * configurations, and runs programs on it as child processes. A board's run methods meet in
 * RunProgram, which adds the board's environment and hands over to RunCommand; RunCommand and
 * BackgroundProcess both start their child through StartProcess. ProgramUnderTest picks the binary
 * and, for root, may swap in a copy under the temporary directory that later test programs find
 * again by its name. CALDEX_TEST_PROGRAMS steers that choice, and whether Wine is in use changes
 * how locks and other users are handled. A board must outlive the programs started on it, because
 * its destructor deletes the tree.
 */
#include "tests/board_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace caldex::testing {
namespace fs = std::filesystem;

namespace {

// The programs a test starts, by name: a directory of programs holds these,
// and under qemu-user each beside its PROGRAM.elf (cmake/emulated-programs.cmake).
constexpr const char* kProgramNames[] = {"caldex", "caldex-convert", "caldex-list", "caldex-watch"};

// Whether a user other than root and the owners (uid 65534, say) can start
// the program at `path`: every directory above it lets others search it,
// and the file lets others read and run it.
bool OthersCanStart(const fs::path& path) {
  struct stat info = {};
  if (stat(path.c_str(), &info) != 0 ||
      (info.st_mode & (S_IROTH | S_IXOTH)) != (S_IROTH | S_IXOTH)) {
    return false;
  }
  // The parent of "/" is "/" again, so the check against the root path is what ends the walk for
  // an absolute path. It comes after the stat, so that the root directory is tested too.
  for (fs::path dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    if (stat(dir.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (dir == dir.root_path()) break;
  }
  return true;
}

// The files of a directory of programs that go into its copy.
std::vector<fs::path> ProgramFiles(const fs::path& directory) {
  std::vector<fs::path> files;
  for (const char* name : kProgramNames) {
    for (const std::string& file : {std::string(name), std::string(name) + ".elf"}) {
      // A name that is missing is skipped, so a native directory gives just its plain programs and
      // an emulated one gives pairs such as caldex and caldex.elf.
      if (fs::is_regular_file(directory / file)) files.push_back(directory / file);
    }
  }
  return files;
}

// FNV-1a, for a name that tells one build's copy, and one version of it,
// from another.
uint64_t Fnv(uint64_t hash, std::string_view bytes) {
  // The cast matters where char is signed: a byte of 0x80 or more would otherwise be sign-extended
  // and flip the upper bits of the hash as well. The product wraps modulo 2^64. Passing an earlier
  // result as `hash` carries on from it, which is how StartableCopy adds one file after another.
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211u;
  return hash;
}
std::string Hex(uint64_t value) {
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Whether `copy` is a finished copy of `files` that only this user can
// change: in the shared temporary directory anyone may have put something
// at that name first.
bool TrustedCopy(const fs::path& copy, const std::vector<fs::path>& files) {
  struct stat info = {};
  // lstat does not follow a link, so a symbolic link at this name fails the directory test even
  // when it leads to a good directory. The mode has to be exactly 0755: a group or world write
  // bit, or a sticky or set-id bit, rejects the copy.
  if (lstat(copy.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 07777) != 0755) {
    return false;
  }
  for (const fs::path& file : files) {
    struct stat original = {};
    // The copied file is looked at with lstat and the original with stat, since an original may be
    // a link, while the copy has to be a regular file. Contents are compared by size alone here;
    // that the copy belongs to this version of the programs rests on the hash in its name.
    if (lstat((copy / file.filename()).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid() || (info.st_mode & 07777) != 0755 ||
        stat(file.c_str(), &original) != 0 || info.st_size != original.st_size) {
      return false;
    }
  }
  return true;
}

// A copy of the programs in `directory` that every user can start, in
// TMPDIR (or /tmp): a checkout in a directory only root may enter (/root,
// or one made by mktemp -d) holds programs that the runs as uid 65534
// cannot start. The copy is made once for all the tests of a build, under
// a name made of the directory's path and of its programs' sizes, times
// and inodes, by renaming a finished copy into place; a rebuild makes a new
// one and removes the old, and the copies of builds that are gone. Empty
// when no copy could be made.
std::string StartableCopy(const fs::path& directory) {
  const std::vector<fs::path> files = ProgramFiles(directory);
  uint64_t version = Fnv(14695981039346656037u, directory.string());
  // Taken before the files are hashed, so it depends on the directory's path alone and stays the
  // same over rebuilds. The final name is the fixed prefix, this value and then the full version,
  // which lets the cleanup below recognise older versions of the same build.
  const std::string build = Hex(version);
  for (const fs::path& file : files) {
    struct stat info = {};
    if (stat(file.c_str(), &info) != 0) return "";
    const std::string identity = file.filename().string() + " " + std::to_string(info.st_size) +
                                 " " + std::to_string(info.st_mtim.tv_sec) + "." +
                                 std::to_string(info.st_mtim.tv_nsec) + " " +
                                 std::to_string(info.st_ino);
    version = Fnv(version, identity);
  }
  const char* tmp = getenv("TMPDIR");
  const fs::path temporary = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
  const std::string prefix = "caldex-test-programs-" + build + "-";
  const fs::path copy = temporary / (prefix + Hex(version));
  if (TrustedCopy(copy, files)) return copy;

  // The fresh directory is made beside the final name, so both are on one file system and the
  // rename can put the whole copy in place in a single step. Other tests thus never find a
  // half-filled directory under the final name.
  std::string pattern = (temporary / "caldex-test-programs-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return "";
  const fs::path fresh = pattern;
  std::error_code error;
  // mkdtemp makes the directory with mode 0700, which would keep the other users out. The later
  // steps run only while `error` is clear, because a call that succeeds resets it and would hide
  // an earlier failure.
  fs::permissions(fresh, static_cast<fs::perms>(0755), error);
  for (const fs::path& file : files) {
    const fs::path target = fresh / file.filename();
    if (!error) fs::copy_file(file, target, error);
    if (!error) fs::permissions(target, static_cast<fs::perms>(0755), error);
  }
  if (error) {
    fs::remove_all(fresh, error);
    return "";
  }
  // Each copy names the directory it was copied from.
  std::ofstream(fresh / "copied-from") << directory.string() << "\n";
  // Renaming over a directory that has files in it fails, so when two tests race, the second one
  // leaves the first one's copy alone and goes on to check it below.
  if (rename(fresh.c_str(), copy.c_str()) == 0) {
    // The copies of this build's older programs, and those of builds that
    // are gone.
    for (const fs::directory_entry& entry : fs::directory_iterator(temporary, error)) {
      const std::string name = entry.path().filename().string();
      struct stat info = {};
      if (name.rfind("caldex-test-programs-", 0) != 0 || entry.path() == copy ||
          lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
          info.st_uid != geteuid()) {
        continue;
      }
      std::string origin;
      std::getline(std::ifstream(entry.path() / "copied-from"), origin);
      // A directory without a readable copied-from line has an empty origin and is kept unless it
      // carries this build's prefix. That spares a copy another test is still filling, because the
      // line is written last and the temporary name lacks the prefix.
      if (name.rfind(prefix, 0) == 0 || (!origin.empty() && !fs::exists(origin, error))) {
        fs::remove_all(entry.path(), error);
      }
    }
    return copy;
  }
  // Another test made it first, or something else stands at its name: then
  // this test runs its own copy, removed when the test program ends.
  if (TrustedCopy(copy, files)) {
    fs::remove_all(fresh, error);
    return copy;
  }
  // Being static, it is destroyed when the test program exits normally, after the tests that use
  // the paths. ProgramUnderTest holds its mutex during the call, so the list needs no lock of its
  // own.
  static struct Remover {
    std::vector<fs::path> paths;
    ~Remover() {
      std::error_code ignored;
      for (const fs::path& path : paths) fs::remove_all(path, ignored);
    }
  } own_copies;
  own_copies.paths.push_back(fresh);
  return fresh;
}

}  // namespace

const char* ProgramUnderTest(const char* built) {
  const char* directory = getenv("CALDEX_TEST_PROGRAMS");
  fs::path path = directory == nullptr || *directory == '\0'
                      ? fs::path(built)
                      : fs::path(directory) / fs::path(built).filename();
  // The paths live as long as the test program, as the built ones do.
  static std::mutex mutex;
  static std::set<std::string> paths;
  static std::map<fs::path, std::string> copies;
  const std::lock_guard<std::mutex> lock(mutex);
  // Run as root, the tests start the programs as other users too: those
  // get a copy they can start when the checkout's programs are out of
  // their reach. Under Wine every program runs as the tests' own user.
  if (geteuid() == 0 && !ProgramsUnderWine() && !OthersCanStart(path)) {
    const fs::path programs = path.parent_path();
    // One attempt is made for each directory. A failed copy leaves an empty string in the map, so
    // it is not tried again, and the program's original path is used instead.
    auto [known, added] = copies.try_emplace(programs);
    if (added) known->second = StartableCopy(programs);
    if (!known->second.empty()) path = fs::path(known->second) / path.filename();
  }
  // The returned pointer stays valid because a set never moves its elements when others are
  // inserted, and nothing is erased from this one. Asking for the same path again gives the same
  // pointer.
  return paths.insert(path.string()).first->c_str();
}

bool ProgramsEmulated() {
  const char* directory = getenv("CALDEX_TEST_PROGRAMS");
  if (directory == nullptr || *directory == '\0') return false;
  // An emulated program is a launcher beside its copy, caldex.elf under
  // qemu-user or caldex.exe under Wine (cmake/emulated-programs.cmake);
  // the musl build's programs are the programs themselves.
  return access((std::string(directory) + "/caldex.elf").c_str(), F_OK) == 0 ||
         access((std::string(directory) + "/caldex.exe").c_str(), F_OK) == 0;
}

bool ProgramsUnderWine() {
  const char* directory = getenv("CALDEX_TEST_PROGRAMS");
  if (directory == nullptr || *directory == '\0') return false;
  return access((std::string(directory) + "/caldex.exe").c_str(), F_OK) == 0;
}

// Call it only when ProgramsUnderWine() is true: that shows the variable is set, and a std::string
// must not be built from a null pointer.
std::string WineDriveC() {
  // The programs get no WINEPREFIX from a test, so their launchers take
  // the build directory's.
  return std::string(getenv("CALDEX_TEST_PROGRAMS")) + "/../wine-prefix/drive_c";
}

bool HoldLock(int fd, bool exclusive) {
  if (!ProgramsUnderWine()) return flock(fd, exclusive ? LOCK_EX : LOCK_SH) == 0;
  // The start and length stay zero from the initializer, and a length of zero reaches to the end
  // of the file however far it grows. An exclusive lock needs a descriptor open for writing, a
  // shared one a descriptor open for reading. Such a lock belongs to the process, and closing any
  // descriptor of the same file gives it up.
  struct flock whole = {};
  whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_SETLKW, &whole) == 0;
}

void ReleaseLock(int fd) {
  if (!ProgramsUnderWine()) {
    flock(fd, LOCK_UN);
    return;
  }
  struct flock whole = {};
  whole.l_type = F_UNLCK;
  whole.l_whence = SEEK_SET;
  fcntl(fd, F_SETLK, &whole);
}

std::string DropFile::ToText() const {
  const std::vector<std::string> lines = {record,     name, "SECRET", security, "Y",  "N",  "60",
                                          "555-1212", city, "ANSI",   node,     "0",  rate, "1000",
                                          "N",        "Y",  "",       "",       alias};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string UserRecord(const std::string& logon) {
  std::string record(256, '\0');
  record[108] = 20;
  // At most five bytes are copied, into 118 to 122; a shorter time leaves the rest as NUL bytes.
  for (size_t i = 0; i < logon.size() && i < 5; ++i) record[118 + i] = logon[i];
  return record;
}

std::string ListRecord(uint8_t node, const std::string& name, const std::string& city,
                       uint16_t rate, const std::string& logon, const std::string& logoff) {
  std::string record(79, '\0');
  // Stores a length byte followed by the text, cut to `capacity`; the unused bytes stay zero. "AL"
  // at offset 1 gives byte 1 the value 2 and puts the letters in bytes 2 and 3. Each field takes
  // capacity + 1 bytes, so the name fills 1 to 32, the city 33 to 64, and the two times 67 to 72
  // and 73 to 78.
  auto put_text = [&record](size_t offset, size_t capacity, const std::string& text) {
    const size_t length = std::min(text.size(), capacity);
    record[offset] = static_cast<char>(length);
    for (size_t i = 0; i < length; ++i) record[offset + 1 + i] = text[i];
  };
  record[0] = static_cast<char>(node);
  put_text(1, 31, name);
  put_text(33, 31, city);
  // The low byte goes first: 2400 is 0x0960, stored as 0x60 and then 0x09.
  record[65] = static_cast<char>(rate & 0xFF);
  record[66] = static_cast<char>(rate >> 8);
  put_text(67, 5, logon);
  put_text(73, 5, logoff);
  return record;
}

std::string OldListRecord(uint8_t node, const std::string& name, const std::string& city,
                          uint16_t rate) {
  return ListRecord(node, name, city, rate, "", "").substr(0, 67);
}

namespace {
std::string PlainBulletinRule() {
  return " " + std::string(78, '-') + "\r\n";
}
}  // namespace

std::string PlainBulletinHead() {
  return "@MOREOFF@@CLS@\r\n" + PlainBulletinRule() +
         "  Caldex Last Ten Callers v2.10         A last ten callers bulletin for TriBBS\r\n" +
         PlainBulletinRule() +
         " Node Name                      From                      Rate    Time IN OUT \r\n" +
         PlainBulletinRule();
}

std::string PlainBulletinTail() {
  return PlainBulletinRule() + "@MOREON@@MORE@";
}

TempBoard::TempBoard() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/caldex-test-XXXXXX";
  // mkdtemp writes the chosen letters over the X's, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  root_ = mkdtemp(buffer.data());
  for (const char* dir : {"c/TRIBBS/MWORK", "c/NODE1", "c/FD", "c/BULL"}) {
    fs::create_directories(root_ + "/" + dir);
  }
}

TempBoard::~TempBoard() {
  std::error_code ignored;
  // A test may have left read-only directories behind.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(root_, ignored);
}

// Maps a DOS path in steps: "C:\A\B" loses its drive, becomes "/A/B" and lands below drive_c().
// The drive letter itself is not looked at, so "D:\X" also lands on this board's C, and "X"
// without a leading backslash means the top of the drive. A path starting with "/" counts as a
// host path and is returned unchanged, which lets the callers take either kind.
std::string TempBoard::Host(const std::string& dos_path) const {
  if (!dos_path.empty() && dos_path[0] == '/') return dos_path;
  std::string rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':') rest = rest.substr(2);
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  if (rest.empty() || rest[0] != '/') rest = "/" + rest;
  return drive_c() + rest;
}

void TempBoard::Write(const std::string& dos_or_host, const std::string& bytes) const {
  // Replaces an existing file whole. The directory has to be there already, since opening a stream
  // creates none.
  std::ofstream out(Host(dos_or_host), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::optional<std::string> TempBoard::Read(const std::string& dos_or_host) const {
  std::ifstream in(Host(dos_or_host), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

bool TempBoard::Exists(const std::string& dos_or_host) const {
  struct stat info;
  // lstat makes a link count as existing even when its target is gone.
  return lstat(Host(dos_or_host).c_str(), &info) == 0;
}

std::string TempBoard::WriteConfig(const std::vector<std::string>& lines,
                                   const std::string& dos_path) const {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  Write(dos_path, text);
  return Host(dos_path);
}

std::string TempBoard::WriteStandardConfig(const std::string& name_mode) const {
  return WriteConfig(
      {"C:\\NODE1", "10", "100", name_mode, "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"});
}

void TempBoard::WriteDropFile(const DropFile& drop, const std::string& dos_dir) const {
  Write(dos_dir + "\\TRIBBS.SYS", drop.ToText());
}

void TempBoard::WriteUsers(int count) const {
  std::string users;
  for (int n = 1; n <= count; ++n) {
    char logon[6];
    // Both parts stay at two digits, so the text always fills the five characters: record 1 gets
    // "01:07", record 9 gets "09:03" (63 % 60), and record 24 wraps to "00:48".
    snprintf(logon, sizeof(logon), "%02d:%02d", n % 24, (n * 7) % 60);
    users += UserRecord(logon);
  }
  Write("C:\\TRIBBS\\MWORK\\USERS.DAT", users);
}

std::string TempBoard::PrepareCaller(const DropFile& drop, const std::string& name_mode) const {
  WriteUsers(9);
  WriteDropFile(drop);
  return WriteStandardConfig(name_mode);
}

std::string TzShowing(int hour, int minute) {
  const time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  constexpr int kDay = 86400;
  const int utc_of_day = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
  // POSIX TZ offsets are what must be added to local time to get UTC, hence positive to the west.
  // At 10:00:30 UTC, showing 12:15 gives 36030 - 44100 = -8070, written as "TST-02:14:30".
  int offset = utc_of_day - (hour * 3600 + minute * 60);  // seconds west
  // Brings the offset to within half a day. At 23:00 UTC, showing 01:00 gives 79200, which becomes
  // -7200, or "TST-02:00:00"; the local date is then the next day.
  if (offset > kDay / 2) offset -= kDay;
  if (offset <= -kDay / 2) offset += kDay;
  const int west = abs(offset);
  char tz[32];
  snprintf(tz, sizeof(tz), "TST%c%02d:%02d:%02d", offset < 0 ? '-' : '+', west / 3600,
           west / 60 % 60, west % 60);
  return tz;
}

MappedBoard::MappedBoard() {
  // The base class has made the tree by now, so drive_c() is known. The variable belongs to the
  // whole process, so only one such board should live at a time; the destructor removes the
  // variable and does not bring back an earlier value.
  setenv("CALDEX_DRIVE_C", drive_c().c_str(), 1);
}

MappedBoard::~MappedBoard() {
  unsetenv("CALDEX_DRIVE_C");
}

RunResult TempBoard::Run(const std::vector<std::string>& args, const EnvPairs& env,
                         const std::string& cwd) const {
  return RunProgram({}, CALDEX_UPDATER_BINARY, args, env, cwd);
}

RunResult TempBoard::RunConverter(const EnvPairs& env) const {
  return RunProgram({}, CALDEX_CONVERTER_BINARY, {}, env, "");
}

RunResult TempBoard::RunAs(const std::vector<std::string>& as_user,
                           const std::vector<std::string>& args, const EnvPairs& env) const {
  return RunProgram(as_user, CALDEX_UPDATER_BINARY, args, env, "");
}

RunResult TempBoard::RunConverterAs(const std::vector<std::string>& as_user,
                                    const EnvPairs& env) const {
  return RunProgram(as_user, CALDEX_CONVERTER_BINARY, {}, env, "");
}

EnvPairs TempBoard::RunEnvironment(const EnvPairs& extra) const {
  EnvPairs env = {{"CALDEX_DRIVE_C", drive_c()}, {"TZ", "UTC"}, {"NO_COLOR", "1"}};
  // Appended last, so that a test's own TZ, for example, replaces UTC when EnvironmentStrings
  // merges the list.
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

RunResult TempBoard::RunProgram(const std::vector<std::string>& prefix, const std::string& binary,
                                const std::vector<std::string>& args, const EnvPairs& env,
                                const std::string& cwd) const {
  // With a prefix from AsUser, setpriv is the program that is started and the binary becomes one
  // of its arguments. An empty prefix starts the binary directly.
  std::vector<std::string> argv = prefix;
  argv.push_back(binary);
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, RunEnvironment(env), cwd.empty() ? root_ : cwd);
}

std::vector<std::string> EnvironmentStrings(const EnvPairs& env) {
  EnvPairs merged;
  // Apart from these names nothing is inherited, so a setting in the developer's shell cannot
  // change a test's result unless the test passes it on.
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = getenv(keep)) merged.emplace_back(keep, value);
  }
  for (const auto& [name, value] : env) {
    if (name.empty()) continue;
    bool replaced = false;
    for (auto& [old_name, old_value] : merged) {
      if (old_name == name) {
        old_value = value;
        replaced = true;
      }
    }
    if (!replaced) merged.emplace_back(name, value);
  }
  std::vector<std::string> strings;
  for (const auto& [name, value] : merged) strings.push_back(name + "=" + value);
  return strings;
}

std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  // The pointers lead into the caller's strings, which must stay alive and unchanged for as long
  // as the array is used.
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

pid_t StartProcess(const ProcessLaunch& launch) {
  std::vector<std::string> env_strings = EnvironmentStrings(launch.env);
  std::vector<char*> envp = NullTerminated(env_strings);
  std::vector<std::string> arg_strings = launch.argv;
  std::vector<char*> argv = NullTerminated(arg_strings);
  const pid_t pid = fork();
  if (pid != 0) {
    // Set on both sides, so that the group exists before either goes on.
    if (pid > 0 && launch.own_process_group) setpgid(pid, pid);
    return pid;
  }
  if (launch.own_process_group) setpgid(0, 0);
  if (launch.traced) {
    // The parent has to wait for this stop and let the child go on; until then the child reaches
    // neither the gate nor the program.
    ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    raise(SIGSTOP);
  }
  if (launch.gate >= 0) {
    // The child inherited the writing end too. If it kept that open, its own read would never see
    // end of file and it would wait forever.
    close(launch.gate_writer);
    char byte;
    while (read(launch.gate, &byte, 1) > 0) {
    }
    close(launch.gate);
  }
  // An ignored signal stays ignored across execve, so without this a test process that ignores
  // SIGPIPE would pass that on to the program.
  signal(SIGPIPE, SIG_DFL);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  const int targets[3] = {launch.in, launch.out, launch.err};
  for (int fd = 0; fd < 3; ++fd) {
    if (targets[fd] == kClosed) {
      close(fd);
    } else {
      // dup2 gives the new descriptor no close-on-exec flag, so 0 to 2 survive execve while the
      // pipe ends and null_fd opened with O_CLOEXEC close. The three are set in order, so a target
      // that is itself a lower standard descriptor gives whatever that one has become.
      dup2(targets[fd] == kDevNull ? null_fd : targets[fd], fd);
    }
  }
  // _exit runs no destructors and flushes no stdio buffers; a plain exit in the child could remove
  // copies or write output that belong to the test process. A result of 126 means the directory
  // could not be entered, 127 that the program could not be started. execve searches no PATH, so
  // argv[0] must be a path.
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

int ExitCodeOf(int status) {
  // A process ended by SIGKILL gives 128 + 9 = 137, which cannot be told from a program that exits
  // with 137 itself.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int WaitForExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCodeOf(status);
}

RunResult RunCommand(const std::vector<std::string>& argv, const EnvPairs& env,
                     const std::string& cwd, int timeout_seconds) {
  RunResult result;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return result;
  const pid_t pid =
      StartProcess({.argv = argv, .env = env, .cwd = cwd, .out = out_pipe[1], .err = err_pipe[1]});
  // The parent must drop its copies of the writing ends, or the reads below would never reach end
  // of file after the child ends.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  const time_t deadline = time(nullptr) + timeout_seconds;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  bool killed = false;
  // Both pipes are read together, so a program that fills one of them is not blocked while the
  // other is being waited on. The loop ends when both have reached end of file, and the one-second
  // poll lets the deadline be noticed while the program is silent.
  while (open_count > 0) {
    const int ready = poll(fds, 2, 1000);
    if (time(nullptr) > deadline && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN, because a closed pipe may report only a
      // hang-up. A finished entry gets descriptor -1, which poll skips.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  result.exit_code = WaitForExit(pid);
  return result;
}

BackgroundProcess::~BackgroundProcess() {
  if (pid_ > 0 && !reaped_) {
    // The negative id names the process group, whose number is the program's own id because Start
    // asked for a separate group. The wait then collects the program so that no zombie remains.
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  if (fd_ >= 0) close(fd_);
}

bool BackgroundProcess::Start(const std::vector<std::string>& argv, const EnvPairs& env,
                              const std::string& cwd) {
  int out_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return false;
  pid_ = StartProcess({.argv = argv,
                       .env = env,
                       .cwd = cwd,
                       .out = out_pipe[1],
                       .err = out_pipe[1],
                       .own_process_group = true});
  close(out_pipe[1]);
  fd_ = out_pipe[0];
  // Lets ReadFor empty the pipe until a read would block. Only the reading end is changed; the
  // program's writes still block as usual.
  fcntl(fd_, F_SETFL, O_NONBLOCK);
  return pid_ > 0;
}

// Waits up to `ms` for output and takes all that is there, so it can return well before the time
// is up, and callers loop on it. Once the pipe is closed it sleeps instead, which keeps those
// loops from spinning.
void BackgroundProcess::ReadFor(int ms) {
  if (fd_ < 0) {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  pollfd fd = {fd_, POLLIN, 0};
  if (poll(&fd, 1, ms) <= 0) return;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof(buffer));
    if (got > 0) {
      output_.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got == 0) {
      close(fd_);
      fd_ = -1;
    }
    return;
  }
}

int BackgroundProcess::Count(const std::string& text) const {
  int count = 0;
  // Matches do not overlap: "aa" occurs twice in "aaaa". `text` must not be empty, as the search
  // would then never move forward.
  for (size_t at = output_.find(text); at != std::string::npos;
       at = output_.find(text, at + text.size())) {
    ++count;
  }
  return count;
}

bool BackgroundProcess::WaitFor(const std::string& text, int timeout_ms, int count) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    // Counts over all the output since the start, not since the last call, so waiting for a second
    // occurrence takes a count of 2.
    if (Count(text) >= count) return true;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative and still comes out right: from 1.9 s to 3.1 s is 2000 -
    // 800 = 1200 ms.
    const long spent =
        (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (spent >= timeout_ms) return false;
    // Gives up early only when the pipe is closed and the program has ended, since no more text
    // can come then. Output still in the pipe of an ended program is read first.
    if (fd_ < 0 && !Running()) return Count(text) >= count;
    ReadFor(static_cast<int>(std::min<long>(timeout_ms - spent, 100)));
  }
}

void BackgroundProcess::Gather(int ms) {
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long spent =
        (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
    if (spent >= ms) return;
    ReadFor(static_cast<int>(ms - spent));
  }
}

bool BackgroundProcess::Running() {
  if (pid_ <= 0 || reaped_) return false;
  // Collecting the status works only once, so it is kept in status_ for Stop, and reaped_ prevents
  // a second wait.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

int BackgroundProcess::Stop(int signal, int timeout_ms) {
  if (pid_ <= 0) return -1;
  if (!reaped_) kill(pid_, signal);
  // Reads while it waits, so that a program writing much on its way out does not hang on a full
  // pipe. The signal above went to the program alone, not to its group.
  for (int waited = 0; Running() && waited < timeout_ms; waited += 20) ReadFor(20);
  if (Running()) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    reaped_ = true;
    return -1;
  }
  // Whatever the program left in its group goes with it.
  kill(-pid_, SIGKILL);
  // Collects what was still in the pipe; with the group gone it normally reaches end of file at
  // once, and the limit of 50 turns keeps it to about five seconds otherwise.
  for (int reads = 0; fd_ >= 0 && reads < 50; ++reads) ReadFor(100);
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
}

bool CanSwitchUsers() {
  return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

std::vector<std::string> AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  std::string group_list;
  for (gid_t group : groups) {
    group_list += (group_list.empty() ? "" : ",") + std::to_string(group);
  }
  std::vector<std::string> words = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid),
                                    "--regid=" + std::to_string(gid)};
  // setpriv wants to be told what to do with the supplementary groups when it changes the group
  // id. Groups 5 and 20 give "--groups=5,20"; an empty list drops those of root.
  words.push_back(groups.empty() ? "--clear-groups" : "--groups=" + group_list);
  return words;
}

std::vector<std::string> AsBoardUser() {
  if (ProgramsUnderWine()) return {};
  return geteuid() == 0 ? AsUser(kBoardUser, kBoardUser) : std::vector<std::string>{};
}

void GiveToBoardUser(const std::string& path) {
  if (geteuid() != 0 || ProgramsUnderWine()) return;
  chown(path.c_str(), kBoardUser, kBoardUser);
  // symlink_status does not follow a link, so a link given as `path` has its target's owner
  // changed by chown but is not walked into. Below, lchown changes links themselves and leaves
  // what they point to, perhaps outside the board, alone.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
    lchown(entry.path().c_str(), kBoardUser, kBoardUser);
  }
}

}  // namespace caldex::testing
