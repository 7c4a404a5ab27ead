// CALDEX.COM inside a real DOS emulator, Debian's DOSBox 0.74, run headless
// as a board's user would run it (uid 65534, which owns the board). The
// board's line is the one it always was, `CALDEX <config>`; the test plays
// the host side itself: it reads the requests CALDEX.COM leaves in the node
// directory with the host's request reader, runs the real caldex with the
// snapshot's options, and writes the reply into the reply file.
//
// The calls, each with the DOS clock set first (DOSBox 0.74 derives the
// DOS time from the BIOS tick count, which a small program sets):
//   1-3  host down: ANN at 09:00 (CALDEX_WAIT=1, the wait runs out), BOB at
//        09:07 and CAROL with the clock set back to 08:55 (CALDEX_WAIT=0);
//        then the host comes up and runs all three in call order;
//   4    DAVE at 10:00 with the host up: the program returns after the run
//        and shows its lines; the bulletin typed next shows DAVE;
//   5    DAVE again: "Duplicate User, Aborting...";
//   6    ERIN at 23:59:58 with the host not answering and CALDEX_WAIT=4: the
//        wait ends on time though midnight passes in it, and the request
//        stays queued, to run after DOSBox has ended, with its own time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "watcher/snapshot_request.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kDosBoxTimeoutMs = 90000;
constexpr uid_t kBoardUser = 65534;
constexpr int kNeverAnswerWait = 4;

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A program that sets the BIOS tick count at 0040:006C to the given time of
// day (and clears the midnight flag), hand-assembled:
//   FA                  cli
//   B8 40 00            mov ax, 0040h
//   8E D8               mov ds, ax
//   C7 06 6C 00 lo lo   mov word [006Ch], low word
//   C7 06 6E 00 hi hi   mov word [006Eh], high word
//   C6 06 70 00 00      mov byte [0070h], 0
//   FB                  sti
//   C3                  ret (to the PSP's INT 20h)
std::string ClockProgram(int hour, int minute, int second) {
  const double seconds = hour * 3600.0 + minute * 60.0 + second;
  // The tick rate is 1193182 / 65536 per second; two ticks more land safely
  // inside the second.
  const auto ticks = static_cast<uint32_t>(seconds * 1193182.0 / 65536.0) + 2;
  std::string code("\xFA\xB8\x40\x00\x8E\xD8\xC7\x06\x6C\x00", 10);
  code += static_cast<char>(ticks & 0xFF);
  code += static_cast<char>(ticks >> 8 & 0xFF);
  code += std::string("\xC7\x06\x6E\x00", 4);
  code += static_cast<char>(ticks >> 16 & 0xFF);
  code += static_cast<char>(ticks >> 24 & 0xFF);
  code += std::string("\xC6\x06\x70\x00\x00\xFB\xC3", 7);
  return code;
}

struct Call {
  std::string name;
  int record;
  std::string clock;  // the name of the clock program, Thhmm
  int wait;           // CALDEX_WAIT
};

// One call's end: %1 user record, %2 name, %3 the files that keep what DOS
// saw. The batch file writes TRIBBS.SYS, then runs the board's own line
// from the board's directory with a relative configuration name.
const char* const kCallBatch[] = {
    "@ECHO OFF",
    "ECHO %1>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO %2>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO SECRET>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO 20>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO Y>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO N>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO 60>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO 555-1212>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO SPRINGFIELD, IL>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO ANSI>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO 1>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO 0>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "ECHO 14400>>C:\\TRIBBS\\NODE1\\TRIBBS.SYS",
    "CD \\TRIBBS",
    "CALDEX CALDEX\\NODE1.CFG>C:\\SEEN\\%3.OUT",
    "CD \\",
    "RESCAN",
    "TYPE C:\\TRIBBS\\BLT\\LASTTEN.TXT>C:\\SEEN\\%3.TXT",
};

const std::vector<Call> kCalls = {
    {"ANN", 1, "T0900", 1},   {"BOB", 2, "T0907", 0},   {"CAROL", 3, "T0855", 0},
    {"DAVE", 1, "T1000", 10}, {"DAVE", 1, "T1005", 10}, {"ERIN", 2, "T2359", kNeverAnswerWait},
};

// The plain bulletin's callers, oldest first (name in columns 6 to 31).
std::vector<std::string> BulletinNames(const std::string& bulletin) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < bulletin.size()) {
    size_t end = bulletin.find("\r\n", start);
    if (end == std::string::npos) end = bulletin.size();
    const std::string line = bulletin.substr(start, end - start);
    if (line.size() > 31 && line[0] == ' ' && line[1] >= '1' && line[1] <= '9') {
      std::string name = line.substr(6, 26);
      name.erase(name.find_last_not_of(' ') + 1);
      names.push_back(name);
    }
    start = end + 2;
  }
  return names;
}

std::string FindDosBox() {
  for (const char* path : {"/usr/bin/dosbox", "/usr/games/dosbox", "/usr/local/bin/dosbox"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// The host's side: takes the node's complete requests oldest first, runs
// caldex on each with its snapshot, and answers into the reply file when
// the program still waits for it.
class TestHost {
 public:
  TestHost(const TempBoard& board, std::vector<std::string> as_user)
      : board_(board), as_user_(std::move(as_user)) {}

  // Notes when each request appears and when its reply file goes away.
  void Watch() {
    const double now = Now();
    for (const auto& entry : fs::directory_iterator(board_.Host("C:\\TRIBBS\\NODE1"))) {
      const std::string name = entry.path().filename().string();
      if (IsSnapshotRequestName(name) && !first_seen_.count(name)) first_seen_[name] = now;
    }
    for (auto& [name, seen] : first_seen_) {
      char reply[13];
      ASSERT_TRUE(SnapshotReplyName(name, reply, sizeof(reply)));
      const bool reply_there = board_.Exists("C:\\TRIBBS\\NODE1\\" + std::string(reply));
      if (reply_there) reply_seen_.insert(name);
      if (!reply_there && reply_seen_.count(name) && !reply_gone_.count(name)) {
        reply_gone_[name] = now;
      }
    }
  }

  // Runs every complete request there is, oldest first.
  void Serve() {
    for (;;) {
      std::vector<std::pair<SnapshotRequest, std::string>> ready;
      for (const auto& entry : fs::directory_iterator(board_.Host("C:\\TRIBBS\\NODE1"))) {
        const std::string name = entry.path().filename().string();
        if (!IsSnapshotRequestName(name)) continue;
        const std::optional<std::string> bytes = board_.Read(entry.path().string());
        if (!bytes) continue;
        SnapshotRequest request;
        const SnapshotParse parse = ParseSnapshotRequest(bytes->data(), bytes->size(), &request);
        if (parse.verdict == SnapshotVerdict::kIncomplete) continue;
        ASSERT_EQ(parse.verdict, SnapshotVerdict::kComplete) << name << " " << parse.reason;
        ready.emplace_back(request, name);
      }
      if (ready.empty()) return;
      const auto oldest = std::min_element(ready.begin(), ready.end(), [](auto& a, auto& b) {
        return RunsBefore(a.first, b.first);
      });
      Run(oldest->first, oldest->second);
    }
  }

  const std::vector<std::string>& logoff_times() const { return logoff_times_; }
  std::string run_output;
  double FirstSeen(const std::string& name) const {
    return first_seen_.count(name) ? first_seen_.at(name) : -1;
  }
  double ReplyGone(const std::string& name) const {
    return reply_gone_.count(name) ? reply_gone_.at(name) : -1;
  }
  bool ReplySeen(const std::string& name) const { return reply_seen_.count(name) > 0; }
  int runs() const { return static_cast<int>(logoff_times_.size()); }

 private:
  void Forget(const std::string& name) {
    first_seen_.erase(name);
    reply_seen_.erase(name);
    reply_gone_.erase(name);
  }

  void Run(const SnapshotRequest& request, const std::string& name) {
    // The number is free for the next call once this request is gone.
    Forget(name);
    const std::string drop = board_.root() + "/snapshot.sys";
    board_.Write(drop, std::string(request.drop_view()));
    ASSERT_EQ(chown(drop.c_str(), kBoardUser, kBoardUser), 0);
    const std::string logoff(SnapshotLogoffTime(request).view());
    logoff_times_.push_back(logoff);
    const RunResult run = board_.RunAs(
        as_user_, {"--logoff-time", logoff, "--drop-file", drop, "--dos-directory",
                   std::string(request.directory_view()), std::string(request.argument_view())});
    run_output += run.err;
    fs::remove(board_.Host("C:\\TRIBBS\\NODE1\\" + name));
    char reply_name[13];
    ASSERT_TRUE(SnapshotReplyName(name, reply_name, sizeof(reply_name)));
    // Only into a reply file that the waiting program made: never created.
    const std::string reply_path = board_.Host("C:\\TRIBBS\\NODE1\\" + std::string(reply_name));
    const int fd = open(reply_path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    char reply[kMaxSnapshotReplyBytes];
    const size_t size = FormatSnapshotReply(request.sequence, run.err, reply, sizeof(reply));
    EXPECT_EQ(write(fd, reply, size), static_cast<ssize_t>(size));
    close(fd);
  }

  const TempBoard& board_;
  std::vector<std::string> as_user_;
  std::vector<std::string> logoff_times_;
  std::map<std::string, double> first_seen_;
  std::set<std::string> reply_seen_;
  std::map<std::string, double> reply_gone_;
};

// A board for CALDEX.COM in DOSBox: node 1's configuration, the program and
// the clock programs in C:\BIN, and the emulator run as the board's user.
class DosBoxBoard {
 public:
  DosBoxBoard()
      : as_user_(geteuid() == 0 ? AsUser(kBoardUser, kBoardUser) : std::vector<std::string>{}) {
    for (const char* dir :
         {"C:\\TRIBBS\\NODE1", "C:\\TRIBBS\\CALDEX", "C:\\TRIBBS\\BLT", "C:\\SEEN", "C:\\BIN"}) {
      fs::create_directories(board_.Host(dir));
    }
    std::string users;
    for (const char* logon : {"08:15", "08:30", "08:45"}) users += UserRecord(logon);
    board_.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", users);
    WriteConfig(1);
  }

  // The reason the test cannot run here, or empty.
  static std::string Missing() {
    if (FindDosBox().empty()) return "dosbox is not installed (Debian package dosbox)";
#ifndef CALDEX_DOS_PROGRAM
    return "CALDEX.COM was not built (Debian package nasm)";
#else
    if (geteuid() == 0 && !CanSwitchUsers()) return "setpriv is missing (util-linux)";
    return "";
#endif
  }

  const TempBoard& board() const {
    return board_;
  }
  const std::vector<std::string>& as_user() const {
    return as_user_;
  }

  void WriteConfig(int node) const {
    const std::string n = std::to_string(node);
    board_.Write("C:\\TRIBBS\\CALDEX\\NODE" + n + ".CFG",
                 DosLines({"C:\\TRIBBS\\NODE" + n, "10", "255", "NAME", "C:\\TRIBBS",
                           "C:\\TRIBBS\\BLT\\LASTTEN.TXT", "C:\\TRIBBS\\BLT\\LASTTEN.ANS"}));
  }

  // Writes the programs and PLAY.BAT, gives the tree to the board's user
  // and starts DOSBox on it.
  bool Start(const std::vector<std::string>& play, BackgroundProcess* emulator) const {
#ifdef CALDEX_DOS_PROGRAM
    const std::optional<std::string> program = board_.Read(CALDEX_DOS_PROGRAM);
    if (!program) return false;
    board_.Write("C:\\BIN\\CALDEX.COM", *program);
#endif
    board_.Write("C:\\BIN\\T0900.COM", ClockProgram(9, 0, 0));
    board_.Write("C:\\BIN\\T0907.COM", ClockProgram(9, 7, 0));
    board_.Write("C:\\BIN\\T0855.COM", ClockProgram(8, 55, 0));
    board_.Write("C:\\BIN\\T1000.COM", ClockProgram(10, 0, 0));
    board_.Write("C:\\BIN\\T1005.COM", ClockProgram(10, 5, 0));
    board_.Write("C:\\BIN\\T2359.COM", ClockProgram(23, 59, 58));
    board_.Write("C:\\CALL.BAT",
                 DosLines(std::vector<std::string>(std::begin(kCallBatch), std::end(kCallBatch))));
    board_.Write("C:\\PLAY.BAT", DosLines(play));
    const std::string config = board_.root() + "/dosbox.conf";
    board_.Write(config,
                 "[sdl]\noutput=surface\n[dosbox]\nmemsize=4\n[cpu]\ncore=normal\n"
                 "cycles=fixed 10000\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                 "[autoexec]\nmount c \"" +
                     board_.drive_c() + "\"\nc:\nCALL C:\\PLAY.BAT\nexit\n");
    // The board belongs to its user, who runs the emulator.
    for (const auto& entry : fs::recursive_directory_iterator(board_.root())) {
      if (lchown(entry.path().c_str(), kBoardUser, kBoardUser) != 0 && geteuid() == 0) return false;
    }
    if (chown(board_.root().c_str(), kBoardUser, kBoardUser) != 0 && geteuid() == 0) return false;
    std::vector<std::string> argv = as_user_;
    argv.insert(argv.end(), {FindDosBox(), "-conf", config});
    return emulator->Start(
        argv, {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", board_.root()}},
        board_.root());
  }

 private:
  TempBoard board_;
  std::vector<std::string> as_user_;
};

TEST(CaldexComE2eTest, CallsQueueWhileTheHostIsDownAndShowTheRunWhileItIsUp) {
  const std::string missing = DosBoxBoard::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  DosBoxBoard dos;
  const TempBoard& board = dos.board();
  std::vector<std::string> play = {"@ECHO OFF", "PATH C:\\BIN"};
  for (size_t i = 0; i < kCalls.size(); ++i) {
    const Call& call = kCalls[i];
    // The host comes up after the third call and stops answering before the sixth.
    if (i == 3) play.push_back("ECHO up>C:\\SEEN\\UP.FLG");
    if (i == 5) play.push_back("ECHO down>C:\\SEEN\\DOWN.FLG");
    play.push_back("SET CALDEX_WAIT=" + std::to_string(call.wait));
    play.push_back(call.clock);
    play.push_back("CALL C:\\CALL.BAT " + std::to_string(call.record) + " " + call.name + " CALL" +
                   std::to_string(i + 1));
  }
  const double start = Now();
  TestHost host(board, dos.as_user());
  BackgroundProcess emulator;
  ASSERT_TRUE(dos.Start(play, &emulator));
  double call1_wait = -1;  // from the request's appearance to the reply file's removal
  bool waited_with_zero = false;
  while (Now() - start < kDosBoxTimeoutMs / 1000.0 && emulator.Running()) {
    emulator.Gather(20);
    host.Watch();
    const bool up = board.Exists("C:\\SEEN\\UP.FLG");
    if (host.runs() == 0) {
      if (call1_wait < 0 && host.ReplyGone("CDX00001.REQ") > 0) {
        call1_wait = host.ReplyGone("CDX00001.REQ") - host.FirstSeen("CDX00001.REQ");
      }
      waited_with_zero |= host.ReplySeen("CDX00002.REQ") || host.ReplySeen("CDX00003.REQ");
    }
    if (up && !board.Exists("C:\\SEEN\\DOWN.FLG")) host.Serve();
  }
  const int emulator_exit = emulator.Stop(SIGKILL, 1000);
  const double seconds = Now() - start;
  std::printf("CALDEX.COM in DOSBox: %zu calls in %.1f s\n", kCalls.size(), seconds);
  EXPECT_EQ(emulator_exit, 0) << "DOSBox did not end on its own:\n" << emulator.output();

  const auto seen = [&board](int call, const char* what) {
    return board.Read("C:\\SEEN\\CALL" + std::to_string(call) + "." + what).value_or("(none)");
  };
  const std::string banner =
      "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\r\n";
  const std::string queued = "No answer from the host yet, the call stays queued...\r\n";
  // Host down: the first wait runs out and says so; CALDEX_WAIT=0 ends at
  // once, without a reply file and without a word.
  EXPECT_EQ(seen(1, "OUT"), queued);
  EXPECT_EQ(seen(2, "OUT"), "");
  EXPECT_EQ(seen(3, "OUT"), "");
  EXPECT_GE(call1_wait, 0.5);
  EXPECT_LE(call1_wait, 3.0);
  EXPECT_FALSE(waited_with_zero);
  // The three queued calls ran in call order with the times of their calls.
  ASSERT_GE(host.logoff_times().size(), 5u) << host.run_output << emulator.output();
  EXPECT_EQ(std::vector<std::string>(host.logoff_times().begin(), host.logoff_times().begin() + 5),
            (std::vector<std::string>{"09:00", "09:07", "08:55", "10:00", "10:05"}));
  // With the host up the program returns after the run and shows its lines;
  // the bulletin DOS types next holds the caller.
  EXPECT_EQ(seen(4, "OUT"), banner + "\r\n") << host.run_output;
  EXPECT_EQ(BulletinNames(seen(4, "TXT")),
            (std::vector<std::string>{"ANN", "BOB", "CAROL", "DAVE"}));
  EXPECT_EQ(seen(5, "OUT"), banner + "\r\nDuplicate User, Aborting...\r\n");
  // The host that does not answer: the wait ends after its bound, across
  // midnight, and the request stays.
  EXPECT_EQ(seen(6, "OUT"), queued);
  const double asked = host.FirstSeen("CDX00001.REQ");
  const double gave_up = host.ReplyGone("CDX00001.REQ");
  ASSERT_GT(asked, 0);
  ASSERT_GT(gave_up, asked);
  std::printf("CALDEX_WAIT=%d across midnight: gave up after %.2f s\n", kNeverAnswerWait,
              gave_up - asked);
  EXPECT_GE(gave_up - asked, kNeverAnswerWait - 0.5);
  EXPECT_LE(gave_up - asked, kNeverAnswerWait + 2.0);
  ASSERT_TRUE(board.Exists("C:\\TRIBBS\\NODE1\\CDX00001.REQ"));
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE1\\CDX00001.RPY"));

  // The host back later: the queued call runs with its own snapshot.
  host.Serve();
  EXPECT_EQ(host.logoff_times().size(), kCalls.size());
  EXPECT_EQ(host.logoff_times().back(), "23:59");
  EXPECT_EQ(BulletinNames(board.Read("C:\\TRIBBS\\BLT\\LASTTEN.TXT").value_or("")),
            (std::vector<std::string>{"ANN", "BOB", "CAROL", "DAVE", "ERIN"}));
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE1\\CDX00001.REQ"));
}

// Each fault ends the program with one line on standard output and
// errorlevel 0, before any request is written.
TEST(CaldexComE2eTest, FaultsSayOneLineAndEndWithErrorlevelZero) {
  const std::string missing = DosBoxBoard::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  DosBoxBoard dos;
  const TempBoard& board = dos.board();
  dos.WriteConfig(2);  // NODE2 holds no TRIBBS.SYS
  dos.WriteConfig(3);  // NODE3 may not be written
  for (const char* node : {"C:\\TRIBBS\\NODE2", "C:\\TRIBBS\\NODE3"}) {
    fs::create_directories(board.Host(node));
  }
  board.Write("C:\\TRIBBS\\NODE3\\TRIBBS.SYS", DropFile().ToText());
  const struct {
    const char* name;
    const char* command;
    const char* line;
  } kFaults[] = {
      {"NOARG", "CALDEX", "File Error: NO CONFIG FILE SPECIFIED!"},
      {"NOCFG", "CALDEX C:\\TRIBBS\\CALDEX\\NONE.CFG", "File Error: C:\\TRIBBS\\CALDEX\\NONE.CFG"},
      {"NODROP", "CALDEX C:\\TRIBBS\\CALDEX\\NODE2.CFG",
       "File Error: C:\\TRIBBS\\NODE2\\TRIBBS.SYS"},
      {"NOWRITE", "CALDEX C:\\TRIBBS\\CALDEX\\NODE3.CFG",
       "Unable to Create C:\\TRIBBS\\NODE3\\CDX00001.REQ!"},
  };
  std::vector<std::string> play = {"@ECHO OFF", "PATH C:\\BIN", "SET CALDEX_WAIT=1"};
  for (const auto& fault : kFaults) {
    play.push_back(std::string(fault.command) + ">C:\\SEEN\\" + fault.name + ".OUT");
    // DOSBox's shell opens an IF line's redirection whatever the test gives.
    const std::string name = fault.name;
    play.insert(play.end(),
                {"IF ERRORLEVEL 1 GOTO " + name + "BAD", "GOTO " + name + "OK", ":" + name + "BAD",
                 "ECHO level>C:\\SEEN\\" + name + ".LVL", ":" + name + "OK"});
  }
  BackgroundProcess emulator;
  ASSERT_TRUE(dos.Start(play, &emulator));
  ASSERT_EQ(chmod(board.Host("C:\\TRIBBS\\NODE3").c_str(), 0555), 0);
  const double start = Now();
  while (Now() - start < kDosBoxTimeoutMs / 1000.0 && emulator.Running()) emulator.Gather(20);
  EXPECT_EQ(emulator.Stop(SIGKILL, 1000), 0) << emulator.output();
  std::printf("CALDEX.COM faults in DOSBox: %.1f s\n", Now() - start);
  for (const auto& fault : kFaults) {
    EXPECT_EQ(board.Read(std::string("C:\\SEEN\\") + fault.name + ".OUT").value_or("(none)"),
              std::string(fault.line) + "\r\n")
        << fault.name;
    EXPECT_FALSE(board.Exists(std::string("C:\\SEEN\\") + fault.name + ".LVL")) << fault.name;
  }
  for (const auto& entry : fs::directory_iterator(board.Host("C:\\TRIBBS\\NODE3"))) {
    EXPECT_EQ(entry.path().filename(), "TRIBBS.SYS");
  }
}

}  // namespace
}  // namespace caldex::testing
