// CALDEX.COM inside a real DOS emulator, Debian's DOSBox 0.74, run headless
// as a board's user would run it (uid 65534, which owns the board), with the
// real caldex-watch on the host as the same user. The board's line is the
// one it always was, `CALDEX <config>`.
//
// The calls, each with the DOS clock set first (DOSBox 0.74 derives the
// DOS time from the BIOS tick count, which a small program sets):
//   1-3  watcher stopped: ANN at 09:00 (CALDEX_WAIT=1, the wait runs out),
//        BOB at 09:07 and CAROL with the clock set back to 08:55
//        (CALDEX_WAIT=0); then the watcher starts and runs all three in
//        call order, while DOS waits for the test's word to go on;
//   4    DAVE at 10:00 with the watcher up: the program returns after the
//        run and shows its lines; the bulletin typed next shows DAVE;
//   5    DAVE again: "Duplicate User, Aborting...";
//        then FRED on node 2 through the old request, ECHO > CALDEX.RUN;
//   6    ERIN at 23:59:58 with the watcher stopped again and CALDEX_WAIT=4:
//        the wait ends on time though midnight passes in it, and the
//        request stays queued, to run with its own time when the watcher
//        starts after DOSBox has ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "tests/dosbox_fixture.h"
#include "tests/wine_fixture.h"
#include "watcher/messages.h"
#include "watcher/snapshot_request.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kDosBoxTimeoutMs = 90000;
constexpr uid_t kBoardUser = 65534;
constexpr int kNeverAnswerWait = 4;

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

// Notes how long CALDEX.COM waited each time it gave up on CDX00001.REQ:
// from the request's appearance to its reply file's removal while the
// request stays. A request that goes (it ran) ends the watch of it.
class WaitTracker {
 public:
  explicit WaitTracker(const TempBoard& board) : board_(board) {}

  void Look() {
    const double now = MonotonicSeconds();
    const bool request = board_.Exists("C:\\TRIBBS\\NODE1\\CDX00001.REQ");
    const bool reply = board_.Exists("C:\\TRIBBS\\NODE1\\CDX00001.RPY");
    if (!request) {
      asked_ = -1;
      reply_seen_ = false;
      return;
    }
    if (asked_ < 0) asked_ = now;
    if (reply) reply_seen_ = true;
    if (reply_seen_ && !reply) {
      waits_.push_back(now - asked_);
      reply_seen_ = false;
    }
    for (const char* name : {"CDX00002.RPY", "CDX00003.RPY"}) {
      zero_wait_made_reply_ |= board_.Exists("C:\\TRIBBS\\NODE1\\" + std::string(name));
    }
  }

  const std::vector<double>& waits() const { return waits_; }
  bool zero_wait_made_reply() const { return zero_wait_made_reply_; }

 private:
  const TempBoard& board_;
  double asked_ = -1;
  bool reply_seen_ = false;
  bool zero_wait_made_reply_ = false;
  std::vector<double> waits_;
};

// A board for CALDEX.COM in DOSBox: node 1's configuration, the program and
// the clock programs in C:\BIN, and the emulator run as the board's user.
class DosBoxBoard {
 public:
  // With the watcher under Wine, everything runs as the test's own user
  // (kWineUsersSkipReason).
  explicit DosBoxBoard(bool with_watcher = true)
      : as_user_(geteuid() == 0 && !(with_watcher && ProgramsUnderWine())
                     ? AsUser(kBoardUser, kBoardUser)
                     : std::vector<std::string>{}) {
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
    return Prepare(play) && Launch(emulator);
  }

  // Start's two steps, for a test that changes the tree in between.
  bool Prepare(const std::vector<std::string>& play) const {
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
    board_.Write(config, HeadlessDosBoxConfig(board_.drive_c(), {"CALL C:\\PLAY.BAT"}));
    // The board belongs to its user, who runs the emulator.
    for (const auto& entry : fs::recursive_directory_iterator(board_.root())) {
      if (as_user_.empty()) break;
      if (lchown(entry.path().c_str(), kBoardUser, kBoardUser) != 0 && geteuid() == 0) return false;
    }
    return as_user_.empty() || chown(board_.root().c_str(), kBoardUser, kBoardUser) == 0 ||
           geteuid() != 0;
  }

  bool Launch(BackgroundProcess* emulator) const {
    const std::string config = board_.root() + "/dosbox.conf";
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

// Why the watcher refuses the request at `dos_path`: empty for one that
// it runs, "(none)" where there is none.
std::string RequestRefusal(const TempBoard& board, const std::string& dos_path,
                           SnapshotRequest* request = nullptr) {
  static SnapshotRequest parsed;
  const std::optional<std::string> bytes = board.Read(dos_path);
  if (!bytes) return "(none)";
  const SnapshotParse parse = ParseSnapshotRequest(bytes->data(), bytes->size(), &parsed);
  if (request != nullptr) *request = parsed;
  if (parse.verdict == SnapshotVerdict::kIncomplete) return "(incomplete)";
  return std::string(parse.reason);
}

// A pause of two seconds on the DOS side, on its own clock: CALDEX.COM
// waiting for node 3, which no watcher watches.
const char* const kPause[] = {"SET CALDEX_WAIT=2", "CALDEX C:\\TRIBBS\\CALDEX\\NODE3.CFG"};

// FRED's call on node 2, through the old request.
const char* const kNode2Call[] = {
    "ECHO 3>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO FRED>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO SECRET>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO 20>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO Y>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO N>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO 60>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO 555-1313>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO SHELBYVILLE, IL>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO ANSI>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO 2>>C:\\TRIBBS\\NODE2\\TRIBBS.SYS",
    "ECHO C:\\TRIBBS\\CALDEX\\NODE2.CFG>C:\\TRIBBS\\NODE2\\CALDEX.RUN",
};

TEST(CaldexComE2eTest, CallsQueueWhileTheWatcherIsStoppedAndShowTheRunWhileItIsUp) {
  const std::string missing = DosBoxBoard::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  DosBoxBoard dos;
  const TempBoard& board = dos.board();
  for (const char* node : {"C:\\TRIBBS\\NODE2", "C:\\TRIBBS\\NODE3"}) {
    fs::create_directories(board.Host(node));
  }
  dos.WriteConfig(2);
  dos.WriteConfig(3);
  board.Write("C:\\TRIBBS\\NODE3\\TRIBBS.SYS", DropFile().ToText());
  std::vector<std::string> play = {"@ECHO OFF", "PATH C:\\BIN"};
  for (size_t i = 0; i < kCalls.size(); ++i) {
    const Call& call = kCalls[i];
    // The watcher starts after the third call (the fourth's wait of 10
    // seconds covers its start, and the three queued calls run before the
    // fourth, being older); FRED calls on node 2 after the fifth, and the
    // watcher stops in the pause before the sixth.
    if (i == 3) play.push_back("ECHO up>C:\\SEEN\\UP.FLG");
    if (i == 5) {
      play.insert(play.end(), std::begin(kNode2Call), std::end(kNode2Call));
      play.push_back("ECHO down>C:\\SEEN\\DOWN.FLG");
      play.insert(play.end(), std::begin(kPause), std::end(kPause));
    }
    play.push_back("SET CALDEX_WAIT=" + std::to_string(call.wait));
    play.push_back(call.clock);
    play.push_back("CALL C:\\CALL.BAT " + std::to_string(call.record) + " " + call.name + " CALL" +
                   std::to_string(i + 1));
  }
  std::vector<std::string> watcher_argv = dos.as_user();
  watcher_argv.insert(watcher_argv.end(),
                      {CALDEX_WATCHER_BINARY, "C:\\TRIBBS\\NODE1", "C:\\TRIBBS\\NODE2"});
  const double start = MonotonicSeconds();
  WaitTracker tracker(board);
  BackgroundProcess emulator;
  BackgroundProcess watcher;
  ASSERT_TRUE(dos.Start(play, &emulator));
  bool started = false;
  bool stopped = false;
  while (MonotonicSeconds() - start < kDosBoxTimeoutMs / 1000.0 && emulator.Running()) {
    emulator.Gather(20);
    tracker.Look();
    if (!started && board.Exists("C:\\SEEN\\UP.FLG")) {
      started = true;
      ASSERT_TRUE(watcher.Start(watcher_argv, board.RunEnvironment(), board.root()));
    }
    if (started && !stopped && board.Exists("C:\\SEEN\\DOWN.FLG")) {
      stopped = true;
      EXPECT_TRUE(watcher.WaitFor("listed FRED on node 2", 10000)) << watcher.output();
      EXPECT_EQ(StopWatcher(watcher), 0);
    }
    if (started && !stopped) watcher.Gather(0);
  }
  const int emulator_exit = emulator.Stop(SIGKILL, 1000);
  const double seconds = MonotonicSeconds() - start;
  std::printf("CALDEX.COM in DOSBox with caldex-watch: %zu calls in %.1f s\n", kCalls.size(),
              seconds);
  EXPECT_EQ(emulator_exit, 0) << "DOSBox did not end on its own:\n" << emulator.output();

  const auto seen = [&board](int call, const char* what) {
    return board.Read("C:\\SEEN\\CALL" + std::to_string(call) + "." + what).value_or("(none)");
  };
  const std::string banner =
      "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\r\n";
  const std::string queued = "No answer from the host yet, the call stays queued...\r\n";
  // Watcher stopped: the first wait runs out and says so; CALDEX_WAIT=0
  // ends at once, without a reply file and without a word.
  EXPECT_EQ(seen(1, "OUT"), queued);
  EXPECT_EQ(seen(2, "OUT"), "");
  EXPECT_EQ(seen(3, "OUT"), "");
  ASSERT_EQ(tracker.waits().size(), 2u);
  EXPECT_GE(tracker.waits()[0], 0.5);
  EXPECT_LE(tracker.waits()[0], 3.0);
  EXPECT_FALSE(tracker.zero_wait_made_reply());
  // With the watcher up the program returns after the run and shows its
  // lines, the last one what came of the call; the bulletin DOS types next
  // holds the caller.
  EXPECT_EQ(seen(4, "OUT"), banner + "\r\ncaldex-watch: listed DAVE on node 1\r\n")
      << watcher.output();
  EXPECT_EQ(BulletinNames(seen(4, "TXT")),
            (std::vector<std::string>{"ANN", "BOB", "CAROL", "DAVE"}));
  EXPECT_EQ(seen(5, "OUT"), banner +
                                "\r\nDuplicate User, Aborting...\r\n"
                                "caldex-watch: not listed: the same caller again\r\n");
  // The watcher that is not there: the wait ends after its bound, across
  // midnight, and the request stays.
  EXPECT_EQ(seen(6, "OUT"), queued);
  std::printf("CALDEX_WAIT=%d across midnight: gave up after %.2f s\n", kNeverAnswerWait,
              tracker.waits()[1]);
  EXPECT_GE(tracker.waits()[1], kNeverAnswerWait - 0.5);
  EXPECT_LE(tracker.waits()[1], kNeverAnswerWait + 2.0);
  ASSERT_TRUE(board.Exists("C:\\TRIBBS\\NODE1\\CDX00001.REQ"));
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE1\\CDX00001.RPY"));

  // The watcher started again: the queued call runs with its own snapshot.
  BackgroundProcess restarted;
  ASSERT_TRUE(restarted.Start(watcher_argv, board.RunEnvironment(), board.root()));
  EXPECT_TRUE(restarted.WaitFor("listed ERIN on node 1", 10000)) << restarted.output();
  EXPECT_EQ(StopWatcher(restarted), 0);
  // The watcher's lines of both starts.
  const std::string journal = watcher.output() + restarted.output();
  // Every call of node 1 in call order, with the logoff time of its call.
  std::vector<std::string> times;
  for (size_t at = journal.find(", the call of "); at != std::string::npos;
       at = journal.find(", the call of ", at + 1)) {
    times.push_back(journal.substr(at + 14, 5));
  }
  EXPECT_EQ(times, (std::vector<std::string>{"09:00", "09:07", "08:55", "10:00", "10:05", "23:59"}))
      << journal;
  EXPECT_EQ(BulletinNames(board.Read("C:\\TRIBBS\\BLT\\LASTTEN.TXT").value_or("")),
            (std::vector<std::string>{"ANN", "BOB", "CAROL", "DAVE", "FRED", "ERIN"}));
  const std::string plain = board.Read("C:\\TRIBBS\\BLT\\LASTTEN.TXT").value_or("");
  EXPECT_NE(plain.find("09:07"), std::string::npos) << plain;
  EXPECT_NE(plain.find("23:59"), std::string::npos) << plain;
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE1\\CDX00001.REQ")) << journal;
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE2\\CALDEX.RUN")) << journal;
}

// With the watcher up, each call's wait at the node: from the reply file's
// making (just before the request) to its removal once DOS read the reply,
// the round trip from the board's line back to DOS. Every call is answered,
// and the node's screen ends with what came of it.
TEST(CaldexComE2eTest, EveryCallIsAnsweredWithItsOutcomeAndTheRoundTripIsMeasured) {
  const std::string missing = DosBoxBoard::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  DosBoxBoard dos;
  const TempBoard& board = dos.board();
  constexpr int kRoundTrips = 12;
  const char* const names[] = {"ANN", "BOB", "CAROL"};
  std::vector<std::string> play = {"@ECHO OFF", "PATH C:\\BIN", "SET CALDEX_WAIT=20"};
  for (int i = 0; i < kRoundTrips; ++i) {
    play.push_back("CALL C:\\CALL.BAT " + std::to_string(i % 3 + 1) + " " + names[i % 3] + " TRIP" +
                   std::to_string(i + 1));
  }
  std::vector<std::string> watcher_argv = dos.as_user();
  watcher_argv.insert(watcher_argv.end(), {CALDEX_WATCHER_BINARY, "C:\\TRIBBS\\NODE1"});
  BackgroundProcess emulator;
  BackgroundProcess watcher;
  // The watcher first, as the board's user once DOSBox's start gave it the tree.
  ASSERT_TRUE(dos.Start(play, &emulator));
  ASSERT_TRUE(watcher.Start(watcher_argv, board.RunEnvironment(), board.root()));
  const double start = MonotonicSeconds();
  std::vector<double> trips;
  double made = -1;
  while (MonotonicSeconds() - start < kDosBoxTimeoutMs / 1000.0 && emulator.Running()) {
    bool reply = false;
    for (const char* name : {"CDX00001.RPY", "CDX00002.RPY", "CDX00003.RPY"}) {
      reply |= board.Exists("C:\\TRIBBS\\NODE1\\" + std::string(name));
    }
    const double now = MonotonicSeconds();
    if (reply && made < 0) made = now;
    if (!reply && made >= 0) {
      trips.push_back(now - made);
      made = -1;
    }
    watcher.Gather(0);
    emulator.Gather(0);
  }
  EXPECT_EQ(emulator.Stop(SIGKILL, 1000), 0) << "DOSBox did not end on its own";
  EXPECT_EQ(StopWatcher(watcher), 0);
  // A reply removed and the next one made between two looks (a busy
  // machine) is one trip seen instead of two: the trips measure, and the
  // screens below tell that every call was answered.
  ASSERT_FALSE(trips.empty()) << watcher.output();
  std::vector<double> sorted = trips;
  std::sort(sorted.begin(), sorted.end());
  std::printf(
      "round trip from the board's line back to DOS, watcher up: %zu of %d calls seen, median "
      "%.0f ms, fastest %.0f ms, slowest %.0f ms\n",
      trips.size(), kRoundTrips, 1000 * sorted[sorted.size() / 2], 1000 * sorted.front(),
      1000 * sorted.back());
  for (int i = 0; i < kRoundTrips; ++i) {
    const std::string out =
        board.Read("C:\\SEEN\\TRIP" + std::to_string(i + 1) + ".OUT").value_or("");
    EXPECT_NE(out.find("caldex-watch: listed " + std::string(names[i % 3]) + " on node 1\r\n"),
              std::string::npos)
        << i << ": " << out;
  }
}

// Each fault ends the program with one line on standard output and
// errorlevel 0, before any request is written, but for a missing
// TRIBBS.SYS: that call still goes to the host, without a drop file, so
// that the host's journal shows the fault too.
TEST(CaldexComE2eTest, FaultsSayOneLineAndEndWithErrorlevelZero) {
  const std::string missing = DosBoxBoard::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  DosBoxBoard dos(false);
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
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < kDosBoxTimeoutMs / 1000.0 && emulator.Running())
    emulator.Gather(20);
  EXPECT_EQ(emulator.Stop(SIGKILL, 1000), 0) << emulator.output();
  std::printf("CALDEX.COM faults in DOSBox: %.1f s\n", MonotonicSeconds() - start);
  for (const auto& fault : kFaults) {
    EXPECT_EQ(board.Read(std::string("C:\\SEEN\\") + fault.name + ".OUT").value_or("(none)"),
              std::string(fault.line) + "\r\n")
        << fault.name;
    EXPECT_FALSE(board.Exists(std::string("C:\\SEEN\\") + fault.name + ".LVL")) << fault.name;
  }
  for (const auto& entry : fs::directory_iterator(board.Host("C:\\TRIBBS\\NODE3"))) {
    EXPECT_EQ(entry.path().filename(), "TRIBBS.SYS");
  }
  EXPECT_EQ(RequestRefusal(board, "C:\\TRIBBS\\NODE2\\CDX00001.REQ"), kNoDropFile.text);
}

// What a member of the board's group, who may write the node directory,
// puts at one of CALDEX.COM's names before a call.
enum class Planted {
  kLinkToPrivateFile,  // her symbolic link to a 0600 file of the board's user
  kLinkToNothing,      // her link to a file the board's user does not have yet
  kLinkToLongFile,     // her link to a 0600 file of the board's user, 5000 bytes
  kFifo,               // a FIFO anyone may write
  kOthersFile,         // a file of hers that others may read, not write
  kUnreadableFile,     // a file nobody may read
  kDirectory,
};

struct PlantedCase {
  const char* label;
  const char* name;  // in C:\TRIBBS\NODE1
  Planted planted;
  std::string screen;   // CALDEX.COM's lines, with CALDEX_WAIT=1 and no watcher
  const char* request;  // the request that holds the call
  bool with_drop;       // whether it holds TRIBBS.SYS
};

void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.label;
}

constexpr uid_t kMember = 2002;
constexpr int kPlantedTimeoutMs = 20000;
const std::string kQueued = "No answer from the host yet, the call stays queued...\r\n";
const std::string kNoDrop = "File Error: C:\\TRIBBS\\NODE1\\TRIBBS.SYS\r\n";
const std::string kPrivateText = "the board user's own file, for nobody else\n";
const std::string kLongText(5000, 'P');

const PlantedCase kPlantedCases[] = {
    {"LinkAtSequenceFile", "CALDEX.SEQ", Planted::kLinkToPrivateFile, kQueued, "CDX00001.REQ",
     true},
    {"FifoAtSequenceFile", "CALDEX.SEQ", Planted::kFifo, kQueued, "CDX00001.REQ", true},
    {"OthersFileAtSequenceFile", "CALDEX.SEQ", Planted::kOthersFile, kQueued, "CDX00001.REQ", true},
    {"DirectoryAtSequenceFile", "CALDEX.SEQ", Planted::kDirectory,
     "Unable to Create C:\\TRIBBS\\NODE1\\CALDEX.SEQ!\r\n" + kQueued, "CDX00001.REQ", true},
    {"LinkToNothingAtRequest", "CDX00001.REQ", Planted::kLinkToNothing, kQueued, "CDX00001.REQ",
     true},
    {"FifoAtRequest", "CDX00001.REQ", Planted::kFifo, kQueued, "CDX00002.REQ", true},
    {"DirectoryAtRequest", "CDX00001.REQ", Planted::kDirectory, kQueued, "CDX00002.REQ", true},
    {"LinkAtReplyFile", "CDX00001.RPY", Planted::kLinkToPrivateFile, kQueued, "CDX00001.REQ", true},
    {"FifoAtReplyFile", "CDX00001.RPY", Planted::kFifo, kQueued, "CDX00001.REQ", true},
    {"OthersFileAtReplyFile", "CDX00001.RPY", Planted::kOthersFile, kQueued, "CDX00001.REQ", true},
    {"DirectoryAtReplyFile", "CDX00001.RPY", Planted::kDirectory,
     "Unable to Create C:\\TRIBBS\\NODE1\\CDX00001.RPY!\r\n" + kQueued, "CDX00002.REQ", true},
    {"LinkToALongFileAtDropFile", "TRIBBS.SYS", Planted::kLinkToLongFile, kNoDrop, "CDX00001.REQ",
     false},
    {"FifoAtDropFile", "TRIBBS.SYS", Planted::kFifo, kNoDrop, "CDX00001.REQ", false},
    {"DirectoryAtDropFile", "TRIBBS.SYS", Planted::kDirectory, kNoDrop, "CDX00001.REQ", false},
    {"UnreadableDropFile", "TRIBBS.SYS", Planted::kUnreadableFile, kNoDrop, "CDX00001.REQ", false},
};

class CaldexComPlantedNameTest : public ::testing::TestWithParam<PlantedCase> {};

// Puts the case's thing at its name, as the member, once the board's tree
// belongs to the board's user; the board's user's own files outside the
// drive, in <root>/home, are what her links lead to.
void Plant(const TempBoard& board, const PlantedCase& c, bool as_root) {
  const std::string home = board.root() + "/home";
  const std::string at = board.Host("C:\\TRIBBS\\NODE1\\" + std::string(c.name));
  fs::remove(at);
  switch (c.planted) {
    case Planted::kLinkToPrivateFile:
      fs::create_symlink(home + "/private", at);
      break;
    case Planted::kLinkToNothing:
      fs::create_symlink(home + "/.profile", at);
      break;
    case Planted::kLinkToLongFile:
      fs::create_symlink(home + "/long.txt", at);
      break;
    case Planted::kFifo:
      ASSERT_EQ(mkfifo(at.c_str(), 0666), 0);
      ASSERT_EQ(chmod(at.c_str(), 0666), 0);
      break;
    case Planted::kOthersFile:
      board.Write(at, "00000010\r\n");
      ASSERT_EQ(chmod(at.c_str(), 0644), 0);
      break;
    case Planted::kUnreadableFile:
      board.Write(at, DropFile().ToText());
      ASSERT_EQ(chmod(at.c_str(), 0), 0);
      break;
    case Planted::kDirectory:
      fs::create_directory(at);
      break;
  }
  if (as_root) {
    ASSERT_EQ(lchown(at.c_str(), kMember, kMember), 0);
  }
}

// Each thing at each name: the call still reaches a request, under the next
// number where its own is held, DOSBox ends on its own (nothing waits on a
// FIFO), nothing is written through a link, and no request holds another
// file's bytes. A call without its drop file is refused by the watcher in
// one line.
TEST_P(CaldexComPlantedNameTest, GivesAtMostOneLineAndWritesThroughNothing) {
  const std::string missing = DosBoxBoard::Missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  const PlantedCase& c = GetParam();
  DosBoxBoard dos;
  const TempBoard& board = dos.board();
  const bool as_root = !dos.as_user().empty();
  if (c.planted == Planted::kUnreadableFile && geteuid() == 0 && !as_root) {
    GTEST_SKIP() << "DOSBox would run as root here (the watcher runs under Wine), which reads "
                    "any file";
  }
  const std::string home = board.root() + "/home";
  fs::create_directories(home);
  board.Write(home + "/private", kPrivateText);
  board.Write(home + "/long.txt", kLongText);
  board.Write("C:\\TRIBBS\\NODE1\\TRIBBS.SYS", DropFile().ToText());
  ASSERT_TRUE(dos.Prepare({"@ECHO OFF", "PATH C:\\BIN", "SET CALDEX_WAIT=1",
                           "CALDEX C:\\TRIBBS\\CALDEX\\NODE1.CFG>C:\\SEEN\\CALL.OUT"}));
  for (const char* file : {"/private", "/long.txt"}) {
    ASSERT_EQ(chmod((home + file).c_str(), 0600), 0);
  }
  // The node directory of a shared board: the board's user's, the group's
  // to write.
  const std::string node = board.Host("C:\\TRIBBS\\NODE1");
  if (as_root) {
    ASSERT_EQ(chown(node.c_str(), kBoardUser, kMember), 0);
  }
  ASSERT_EQ(chmod(node.c_str(), 02775), 0);
  Plant(board, c, as_root);
  if (HasFatalFailure()) return;

  BackgroundProcess emulator;
  ASSERT_TRUE(dos.Launch(&emulator));
  const double start = MonotonicSeconds();
  while (MonotonicSeconds() - start < kPlantedTimeoutMs / 1000.0 && emulator.Running()) {
    emulator.Gather(20);
  }
  const bool ended = !emulator.Running();
  emulator.Stop(SIGKILL, 1000);
  ASSERT_TRUE(ended) << "DOSBox hung: CALDEX.COM did not end within " << kPlantedTimeoutMs / 1000
                     << " s";

  EXPECT_EQ(board.Read("C:\\SEEN\\CALL.OUT").value_or("(none)"), c.screen);
  // Nothing written through a link.
  EXPECT_EQ(board.Read(home + "/private"), kPrivateText);
  EXPECT_EQ(board.Read(home + "/long.txt"), kLongText);
  EXPECT_FALSE(fs::exists(home + "/.profile"));
  // The call is in its request, a file of the board's user, and in no other.
  const std::string request_at = "C:\\TRIBBS\\NODE1\\" + std::string(c.request);
  const fs::file_status request_status = fs::symlink_status(board.Host(request_at));
  ASSERT_TRUE(fs::is_regular_file(request_status)) << request_at;
  struct stat owner;
  ASSERT_EQ(lstat(board.Host(request_at).c_str(), &owner), 0);
  if (as_root) {
    EXPECT_EQ(owner.st_uid, kBoardUser);
  }
  SnapshotRequest request;
  EXPECT_EQ(RequestRefusal(board, request_at, &request),
            c.with_drop ? std::string() : std::string(kNoDropFile.text));
  if (c.with_drop) {
    EXPECT_EQ(request.drop_view(), DropFile().ToText());
  }
  for (const auto& entry : fs::directory_iterator(node)) {
    const std::string name = entry.path().filename();
    if (entry.is_regular_file() && !entry.is_symlink()) {
      const std::string bytes = board.Read(entry.path()).value_or("");
      EXPECT_EQ(bytes.find(kPrivateText), std::string::npos) << name;
      EXPECT_EQ(bytes.find(kLongText.substr(0, 64)), std::string::npos) << name;
    }
    if (name == c.name || name == c.request || !IsSnapshotRequestName(name)) continue;
    ADD_FAILURE() << "another request: " << name;
  }
  // CALDEX.SEQ is the board's user's own, holding the request's sequence.
  const std::string sequence_at = board.Host("C:\\TRIBBS\\NODE1\\CALDEX.SEQ");
  if (c.planted != Planted::kDirectory || std::string(c.name) != "CALDEX.SEQ") {
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(sequence_at)));
    ASSERT_EQ(lstat(sequence_at.c_str(), &owner), 0);
    if (as_root) {
      EXPECT_EQ(owner.st_uid, kBoardUser);
    }
    char sequence[11];
    std::snprintf(sequence, sizeof(sequence), "%08X\r\n", request.sequence);
    if (c.with_drop) {
      EXPECT_EQ(board.Read(sequence_at), sequence);
    }
  }
  // A reply file is left by nobody: the wait ended and removed it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(board.Host("C:\\TRIBBS\\NODE1\\CDX00002.RPY"))));
  if (std::string(c.name) != "CDX00001.RPY") {
    EXPECT_FALSE(fs::exists(fs::symlink_status(board.Host("C:\\TRIBBS\\NODE1\\CDX00001.RPY"))));
  }

  if (c.with_drop) return;
  // The host's journal shows the fault too, when the watcher comes to it;
  // the watcher serves a node directory others may write only with the
  // sticky bit.
  ASSERT_EQ(chmod(node.c_str(), 03775), 0);
  std::vector<std::string> watcher_argv = dos.as_user();
  watcher_argv.insert(watcher_argv.end(), {CALDEX_WATCHER_BINARY, "C:\\TRIBBS\\NODE1"});
  BackgroundProcess watcher;
  ASSERT_TRUE(watcher.Start(watcher_argv, board.RunEnvironment(), board.root()));
  EXPECT_TRUE(watcher.WaitFor("C:\\TRIBBS\\NODE1: " + std::string(c.request) + " " +
                                  std::string(kNoDropFile.text) + ", not run",
                              10000))
      << watcher.output();
  EXPECT_EQ(StopWatcher(watcher), 0);
}

INSTANTIATE_TEST_SUITE_P(AtEachName, CaldexComPlantedNameTest, ::testing::ValuesIn(kPlantedCases),
                         [](const ::testing::TestParamInfo<PlantedCase>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace caldex::testing
