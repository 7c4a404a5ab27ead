// Damaged and hostile input, end to end: every file the updater reads made
// empty, binary, huge, endless, a directory, a device or a FIFO, numbers out
// of range, and DOS paths that try to climb out of the drive. Whatever the
// input, a run ends with exit code 0 and the console line the program gives
// for it, the sanitizers find nothing, no file changes outside the paths the
// configuration names, the files it writes stay whole, and memory stays small
// however large the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace fs = std::filesystem;
namespace {

constexpr long kMaxRssKb = 64 * 1024;
constexpr off_t kHugeSize = off_t{100} << 20;
const std::string kCaller = "JOHN DOE";
const std::vector<std::string> kStandardConfig = {
    "C:\\NODE1", "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"};

// What the run must do with the caller.
enum class Listed { kYes, kNo, kAny };

struct HostileBoard {
  TempBoard& board;
  std::string config;  // the argument the run gets

  std::string Host(const std::string& dos) const { return board.Host(dos); }
  void Remove(const std::string& dos) const { fs::remove_all(Host(dos)); }
  void MakeDirectory(const std::string& dos) const {
    Remove(dos);
    fs::create_directories(Host(dos));
  }
  void MakeFifo(const std::string& dos) const {
    Remove(dos);
    ASSERT_EQ(mkfifo(Host(dos).c_str(), 0666), 0);
  }
  void Link(const std::string& dos, const std::string& target) const {
    Remove(dos);
    fs::create_symlink(target, Host(dos));
  }
  // `head` followed by zeros up to `size` bytes, written sparse.
  void Sparse(const std::string& dos, const std::string& head, off_t size) const {
    board.Write(dos, head);
    ASSERT_EQ(truncate(Host(dos).c_str(), size), 0);
  }
  // `before`, then a line of `count` letters A, then `after`, written in
  // pieces: the test process stays small, since a child it forks starts with
  // its size, and the child's peak memory is what the test measures.
  void WithLongLine(const std::string& dos, const std::string& before, size_t count,
                    const std::string& after) const {
    board.Write(dos, before);
    FILE* file = fopen(Host(dos).c_str(), "ab");
    ASSERT_NE(file, nullptr);
    const std::string piece(64 << 10, 'A');
    for (size_t done = 0; done < count; done += piece.size()) {
      fwrite(piece.data(), 1, std::min(piece.size(), count - done), file);
    }
    fwrite(after.data(), 1, after.size(), file);
    fclose(file);
  }
  void Config(size_t line, const std::string& value) {
    std::vector<std::string> lines = kStandardConfig;
    lines[line - 1] = value;
    config = board.WriteConfig(lines);
  }
};

std::string Binary(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

DropFile Caller() {
  DropFile drop;
  drop.name = kCaller;
  return drop;
}

struct HostileCase {
  std::string name;
  std::function<void(HostileBoard&)> prepare;
  std::string console;  // a line the console must show ("" for none in particular)
  Listed listed;
  // Host paths below the drive, besides the usual ones, that the run may change.
  std::vector<std::string> may_change = {};
};

// How every entry below the root stands: type, size, inode and change time;
// the contents of FIFOs and devices are never touched.
std::map<std::string, std::string> TreeState(const std::string& root) {
  std::map<std::string, std::string> state;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    std::string value = std::to_string(info.st_mode) + "/" + std::to_string(info.st_ino);
    if (!S_ISDIR(info.st_mode)) {
      value += "/" + std::to_string(info.st_size) + "/" + std::to_string(info.st_mtim.tv_sec) +
               "." + std::to_string(info.st_mtim.tv_nsec);
    }
    state[it->path().string()] = value;
  }
  return state;
}

std::vector<HostileCase> Cases() {
  const std::string users_error = "File Error: C:\\TRIBBS\\MWORK\\USERS.DAT";
  const std::string drop_error = "File Error: C:\\NODE1\\TRIBBS.SYS";
  const std::string list_error = "File Error: CALDEX.DAT";
  constexpr size_t kLongLine = 10 << 20;
  return {
      // The configuration file.
      {"empty configuration", [](HostileBoard& b) { b.board.Write(b.config, ""); },
       "File Error: \\TRIBBS.SYS", Listed::kNo},
      {"binary configuration", [](HostileBoard& b) { b.board.Write(b.config, Binary(4096, 1)); },
       "File Error: ", Listed::kAny},
      {"configuration without line ends",
       [](HostileBoard& b) {
         std::string text;
         for (const std::string& line : kStandardConfig) text += line + " ";
         b.board.Write(b.config, text);
       },
       "File Error: ", Listed::kNo},
      {"configuration with NUL bytes in its paths",
       [](HostileBoard& b) { b.Config(1, std::string("C:\\NODE1\0X", 10)); },
       "File Error: ", Listed::kNo},
      {"configuration with a 10 MB line",
       [](HostileBoard& b) {
         std::string before, after;
         for (size_t i = 0; i < kStandardConfig.size(); ++i) {
           (i < 3 ? before : after) += kStandardConfig[i] + "\r\n";
         }
         b.WithLongLine(b.config, before + "NAME ", kLongLine, "\r\n" + after);
       },
       "", Listed::kYes},
      {"security bounds beyond 16 bits wrap",
       [](HostileBoard& b) {
         std::vector<std::string> lines = kStandardConfig;
         lines[1] = "65546";   // 10
         lines[2] = "131172";  // 100
         b.config = b.board.WriteConfig(lines);
       },
       "", Listed::kYes},
      {"security bounds of 20 digits",
       [](HostileBoard& b) {
         std::vector<std::string> lines = kStandardConfig;
         lines[1] = "-99999999999999999999";
         lines[2] = "99999999999999999999";
         b.config = b.board.WriteConfig(lines);
       },
       "", Listed::kAny},
      {"configuration is a directory", [](HostileBoard& b) { b.config = b.Host("C:\\NODE1"); },
       "File Error: ", Listed::kNo},
      {"configuration is /dev/null", [](HostileBoard& b) { b.config = "/dev/null"; },
       "File Error: \\TRIBBS.SYS", Listed::kNo},
      {"configuration is /dev/zero", [](HostileBoard& b) { b.config = "/dev/zero"; },
       "File Error: ", Listed::kNo},
      {"configuration is a FIFO",
       [](HostileBoard& b) {
         b.MakeFifo("C:\\NODE1\\FIFO.CFG");
         b.config = b.Host("C:\\NODE1\\FIFO.CFG");
       },
       "File Error: \\TRIBBS.SYS", Listed::kNo},
      {"configuration of 100 MB",
       [](HostileBoard& b) {
         std::string text;
         for (const std::string& line : kStandardConfig) text += line + "\r\n";
         b.Sparse("C:\\NODE1\\CALDEX.CFG", text, kHugeSize);
       },
       "", Listed::kYes},
      {"configuration named by a DOS path that climbs above the root",
       [](HostileBoard& b) { b.config = "C:\\..\\..\\..\\NODE1\\CALDEX.CFG"; }, "", Listed::kYes},
      {"paths in the configuration climb above the root",
       [](HostileBoard& b) {
         b.config =
             b.board.WriteConfig({"C:\\..\\..\\NODE1", "10", "100", "NAME", "C:\\..\\..\\..\\FD",
                                  "C:\\..\\..\\..\\..\\ESCAPE.TXT", "C:..\\..\\..\\ESCAPE.ANS"});
       },
       "",
       Listed::kYes,
       {"ESCAPE.TXT", "ESCAPE.ANS"}},

      // The drop file.
      // A drop file without a security level is outside the range: only
      // LASTCALL.FD is written.
      {"empty drop file", [](HostileBoard& b) { b.board.Write("C:\\NODE1\\TRIBBS.SYS", ""); }, "",
       Listed::kNo},
      {"binary drop file",
       [](HostileBoard& b) { b.board.Write("C:\\NODE1\\TRIBBS.SYS", Binary(8192, 2)); }, "",
       Listed::kAny},
      {"drop file without line ends",
       [](HostileBoard& b) {
         std::string text = Caller().ToText();
         for (char& c : text) {
           if (c == '\r' || c == '\n') c = ' ';
         }
         b.board.Write("C:\\NODE1\\TRIBBS.SYS", text);
       },
       "", Listed::kNo},  // every value is on line 1: security 0 is out of range
      {"drop file with NUL bytes in the name",
       [](HostileBoard& b) {
         DropFile drop = Caller();
         drop.name = std::string("JOHN\0DOE", 8);
         b.board.WriteDropFile(drop);
       },
       "", Listed::kAny},
      {"drop file of 100 MB after its 19 lines",
       [](HostileBoard& b) { b.Sparse("C:\\NODE1\\TRIBBS.SYS", Caller().ToText(), kHugeSize); }, "",
       Listed::kYes},
      {"drop file of 100 MB of NUL bytes",
       [](HostileBoard& b) { b.Sparse("C:\\NODE1\\TRIBBS.SYS", "", kHugeSize); }, "", Listed::kNo},
      {"drop file whose name line is 10 MB",
       [](HostileBoard& b) {
         const std::string text = Caller().ToText();
         const size_t name_end = text.find("\r\n", text.find(kCaller));
         b.WithLongLine("C:\\NODE1\\TRIBBS.SYS", text.substr(0, name_end), kLongLine,
                        text.substr(name_end));
       },
       "", Listed::kNo},  // listed under its first 31 characters
      {"drop file numbers beyond their widths",
       [](HostileBoard& b) {
         DropFile drop = Caller();
         drop.record = "4294967297";  // 1
         drop.security = "65546";     // 10
         drop.node = "300";
         drop.rate = "99999999999999999999";
         b.board.WriteDropFile(drop);
       },
       "", Listed::kYes},
      {"negative user record number",
       [](HostileBoard& b) {
         DropFile drop = Caller();
         drop.record = "-1";
         b.board.WriteDropFile(drop);
       },
       users_error, Listed::kNo},
      {"user record number past the end of the user file",
       [](HostileBoard& b) {
         DropFile drop = Caller();
         drop.record = "32767";
         b.board.WriteDropFile(drop);
       },
       users_error, Listed::kNo},
      {"drop file is a directory",
       [](HostileBoard& b) { b.MakeDirectory("C:\\NODE1\\TRIBBS.SYS"); }, drop_error, Listed::kNo},
      {"drop file is /dev/zero",
       [](HostileBoard& b) { b.Link("C:\\NODE1\\TRIBBS.SYS", "/dev/zero"); }, "", Listed::kNo},
      {"drop file is a FIFO", [](HostileBoard& b) { b.MakeFifo("C:\\NODE1\\TRIBBS.SYS"); }, "",
       Listed::kNo},

      // The user file.
      {"empty user file",
       [](HostileBoard& b) { b.board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", ""); }, users_error,
       Listed::kNo},
      {"binary user file",
       [](HostileBoard& b) { b.board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", Binary(2560, 3)); }, "",
       Listed::kYes},
      {"user file of 100 MB",
       [](HostileBoard& b) { b.Sparse("C:\\TRIBBS\\MWORK\\USERS.DAT", "", kHugeSize); }, "",
       Listed::kYes},
      {"user file is a directory",
       [](HostileBoard& b) { b.MakeDirectory("C:\\TRIBBS\\MWORK\\USERS.DAT"); }, users_error,
       Listed::kNo},
      {"user file is a FIFO", [](HostileBoard& b) { b.MakeFifo("C:\\TRIBBS\\MWORK\\USERS.DAT"); },
       users_error, Listed::kNo},
      {"user file is /dev/zero",
       [](HostileBoard& b) { b.Link("C:\\TRIBBS\\MWORK\\USERS.DAT", "/dev/zero"); }, "",
       Listed::kYes},

      // The caller list.
      {"empty list", [](HostileBoard& b) { b.board.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT", ""); },
       "", Listed::kYes},
      {"binary list with a partial record",
       [](HostileBoard& b) {
         b.board.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT", Binary(79 * 7 + 13, 4));
       },
       "", Listed::kYes},
      {"list of 1,000 records",
       [](HostileBoard& b) {
         std::string list;
         for (int i = 0; i < 1000; ++i) {
           list += ListRecord(1, "OLD " + std::to_string(i), "TOWN", 2400, "01:00", "02:00");
         }
         b.board.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT", list);
       },
       "", Listed::kYes},
      {"list of 100 MB",
       [](HostileBoard& b) { b.Sparse("C:\\TRIBBS\\MWORK\\CALDEX.DAT", "", kHugeSize); }, "",
       Listed::kYes},
      {"list whose length bytes are all 255",
       [](HostileBoard& b) {
         b.board.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT", std::string(79 * 10, '\xFF'));
       },
       "", Listed::kYes},
      {"list is a directory",
       [](HostileBoard& b) { b.MakeDirectory("C:\\TRIBBS\\MWORK\\CALDEX.DAT"); }, list_error,
       Listed::kNo},
      {"list is a FIFO", [](HostileBoard& b) { b.MakeFifo("C:\\TRIBBS\\MWORK\\CALDEX.DAT"); },
       list_error, Listed::kNo},
      {"list is /dev/null",
       [](HostileBoard& b) { b.Link("C:\\TRIBBS\\MWORK\\CALDEX.DAT", "/dev/null"); }, "",
       Listed::kNo},

      // LASTCALL.FD.
      {"empty LASTCALL.FD", [](HostileBoard& b) { b.board.Write("C:\\FD\\LASTCALL.FD", ""); }, "",
       Listed::kYes},
      {"binary LASTCALL.FD",
       [](HostileBoard& b) { b.board.Write("C:\\FD\\LASTCALL.FD", Binary(224, 5)); }, "",
       Listed::kYes},
      {"LASTCALL.FD of 100 MB",
       [](HostileBoard& b) { b.Sparse("C:\\FD\\LASTCALL.FD", Binary(224, 6), kHugeSize); }, "",
       Listed::kYes},
      {"LASTCALL.FD is a directory",
       [](HostileBoard& b) { b.MakeDirectory("C:\\FD\\LASTCALL.FD"); },
       // There but not to be opened: its usual file error line, no "Not Found".
       "File Error: C:\\FD\\LASTCALL.FD\n", Listed::kYes},
      {"LASTCALL.FD is a FIFO", [](HostileBoard& b) { b.MakeFifo("C:\\FD\\LASTCALL.FD"); }, "",
       Listed::kYes},
      {"LASTCALL.FD is /dev/zero",
       [](HostileBoard& b) { b.Link("C:\\FD\\LASTCALL.FD", "/dev/zero"); }, "", Listed::kYes},
      {"LASTCALL.FD directory missing", [](HostileBoard& b) { b.Config(5, "C:\\NOWHERE"); },
       "File Error: C:\\NOWHERE\\LASTCALL.FD ...INVALID PATH OR FILENAME!", Listed::kYes},

      // The bulletins.
      {"bulletins are /dev/null",
       [](HostileBoard& b) {
         std::vector<std::string> lines = kStandardConfig;
         lines[5] = "/dev/null";
         lines[6] = "/dev/null";
         b.config = b.board.WriteConfig(lines);
       },
       "", Listed::kYes},
      {"bulletin is /dev/full", [](HostileBoard& b) { b.Config(6, "/dev/full"); }, "",
       Listed::kYes},
      {"bulletin is a FIFO", [](HostileBoard& b) { b.MakeFifo("C:\\BULL\\LAST.TXT"); },
       "File Error: C:\\BULL\\LAST.TXT", Listed::kYes},
      {"bulletin is a directory", [](HostileBoard& b) { b.MakeDirectory("C:\\BULL\\LAST.ANS"); },
       "File Error: C:\\BULL\\LAST.ANS", Listed::kYes},

      // The lock file.
      {"lock file is a directory",
       [](HostileBoard& b) { b.MakeDirectory("C:\\TRIBBS\\MWORK\\CALDEX.LCK"); }, "", Listed::kYes},
      {"lock file is a FIFO", [](HostileBoard& b) { b.MakeFifo("C:\\TRIBBS\\MWORK\\CALDEX.LCK"); },
       "", Listed::kYes},
  };
}

TEST(HostileInputE2eTest, EveryRunEndsCleanlyAndTouchesOnlyItsOwnFiles) {
  for (const HostileCase& c : Cases()) {
    // A Windows directory holds no FIFO; what Wine makes of a host's (a
    // pipe that its open waits on) is no Windows behaviour.
    if (ProgramsUnderWine() && c.name.find("FIFO") != std::string::npos) continue;
    SCOPED_TRACE(c.name);
    TempBoard board;
    HostileBoard hostile{board, board.PrepareCaller(Caller())};
    hostile.board.Write("C:\\FD\\LASTCALL.FD", std::string(224, '\x11'));
    // Something outside the drive that a path climbing out would reach.
    board.Write(board.root() + "/OUTSIDE.TXT", "outside the drive");
    c.prepare(hostile);
    if (::testing::Test::HasFatalFailure()) return;

    const std::map<std::string, std::string> before = TreeState(board.root());
    const RunResult result = board.Run({hostile.config});
    const std::map<std::string, std::string> after = TreeState(board.root());

    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
    if (!c.console.empty()) {
      EXPECT_NE(result.err.find(c.console), std::string::npos) << result.err;
    }

    // Only the configured files may change, and nothing may appear outside the drive.
    std::set<std::string> may_change = {"TRIBBS/MWORK/CALDEX.DAT", "TRIBBS/MWORK/CALDEX.LCK",
                                        "BULL/LAST.TXT", "BULL/LAST.ANS", "FD/LASTCALL.FD"};
    may_change.insert(c.may_change.begin(), c.may_change.end());
    std::set<std::string> changed;
    for (const auto& [path, state] : after) {
      const auto old = before.find(path);
      if (old == before.end() || old->second != state) changed.insert(path);
    }
    for (const auto& [path, state] : before) {
      if (after.count(path) == 0) changed.insert(path);
    }
    for (const std::string& path : changed) {
      const std::string drive = board.drive_c() + "/";
      const bool below_drive = path.rfind(drive, 0) == 0;
      const bool allowed = below_drive && may_change.count(path.substr(drive.size())) != 0;
      EXPECT_TRUE(allowed) << "changed: " << path;
    }
    EXPECT_FALSE(fs::exists(fs::path(board.root()).parent_path() / "ESCAPE.TXT"));
    EXPECT_FALSE(fs::exists(fs::path(board.root()).parent_path() / "ESCAPE.ANS"));

    // The files the run writes are whole.
    struct stat info;
    const std::string list_path = board.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT");
    if (changed.count(list_path) != 0 && lstat(list_path.c_str(), &info) == 0 &&
        S_ISREG(info.st_mode)) {
      EXPECT_EQ(info.st_size % 79, 0);
      EXPECT_LE(info.st_size, 790);
    }
    const std::string last_call_path = board.Host("C:\\FD\\LASTCALL.FD");
    if (lstat(last_call_path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      EXPECT_EQ(info.st_size, 224);
    }
    const bool list_regular = lstat(list_path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    const std::string list = list_regular ? board.Read(list_path).value_or("") : "";
    const bool caller_listed =
        list.size() >= 79 && list.substr(list.size() - 79 + 1, 1 + kCaller.size()) ==
                                 std::string(1, static_cast<char>(kCaller.size())) + kCaller;
    if (c.listed != Listed::kAny) {
      EXPECT_EQ(caller_listed, c.listed == Listed::kYes) << result.err;
    }
    EXPECT_EQ(board.Read(board.root() + "/OUTSIDE.TXT").value_or(""), "outside the drive");
  }
}

// The peak resident memory of one run of the updater, from VmHWM at its exit.
// Taken by tracing the run and stopping it as it exits: the kernel's own
// count for a child (ru_maxrss) starts from the size of the forking test
// process and would hide the run's own peak. Returns -1 when the run cannot
// be traced here.
long PeakMemoryKb(const TempBoard& board, const std::string& config) {
  const pid_t pid = StartProcess({.argv = {CALDEX_UPDATER_BINARY, config},
                                  .env = board.RunEnvironment(),
                                  .cwd = board.root(),
                                  .traced = true});
  int status = 0;
  waitpid(pid, &status, 0);
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL) != 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  long peak_kb = -1;
  int signal_to_pass = 0;
  for (;;) {
    if (ptrace(PTRACE_CONT, pid, nullptr, signal_to_pass) != 0) break;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    signal_to_pass = 0;
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/status");
      std::string line;
      while (std::getline(in, line)) {
        if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::stol(line.substr(6));
      }
    } else if (WIFSTOPPED(status) && WSTOPSIG(status) != SIGTRAP) {
      signal_to_pass = WSTOPSIG(status);
    }
  }
  return peak_kb;
}

// Huge and endless input is read no further than needed, never whole.
TEST(HostileInputE2eTest, HugeInputKeepsMemorySmall) {
  if (ProgramsEmulated()) GTEST_SKIP() << kEmulatedSkipReason;
  long largest_kb = 0;
  for (const HostileCase& c : Cases()) {
    if (c.name.find("100 MB") == std::string::npos && c.name.find("10 MB") == std::string::npos &&
        c.name.find("/dev/zero") == std::string::npos) {
      continue;
    }
    SCOPED_TRACE(c.name);
    TempBoard board;
    HostileBoard hostile{board, board.PrepareCaller(Caller())};
    c.prepare(hostile);
    const long peak_kb = PeakMemoryKb(board, hostile.config);
    if (peak_kb < 0) GTEST_SKIP() << "runs cannot be traced here (ptrace refused)";
    EXPECT_LT(peak_kb, kMaxRssKb) << "the input was read whole";
    largest_kb = std::max(largest_kb, peak_kb);
  }
  std::cout << "largest peak memory of a run on huge input: " << largest_kb << " kB\n";
}

// The newest ten records of an over-long list are kept, the caller after them.
TEST(HostileInputE2eTest, ListOfAThousandRecordsKeepsItsNewestNine) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller());
  std::string list;
  for (int i = 0; i < 1000; ++i) {
    list += ListRecord(1, "OLD " + std::to_string(i), "TOWN", 2400, "01:00", "02:00");
  }
  board.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT", list);
  const RunResult result = board.Run({config});
  EXPECT_EQ(result.exit_code, 0);
  const std::string saved = board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("");
  ASSERT_EQ(saved.size(), 790u);
  EXPECT_EQ(saved.substr(0, 79 * 9), list.substr(79 * 991));
  EXPECT_EQ(saved.substr(79 * 9 + 2, kCaller.size()), kCaller);
}

}  // namespace
}  // namespace caldex::testing
