// A board's calls played inside a real DOS emulator, Debian's DOSBox 0.74,
// run headless: for each call a DOS batch file writes the node's TRIBBS.SYS
// with ECHO lines and then its CALDEX.RUN, as a node's end-of-call batch file
// does; caldex-watch on the host runs caldex; the DOS side waits until the
// request is gone and TYPEs both bulletins into files on the mounted drive.
// The test then checks that DOS saw each caller in order and the bulletins
// byte for byte as the host wrote them. The watcher and DOSBox run as a
// sysop runs them, as the board's user: when the tests run as root, as uid
// 65534, which owns the board's tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "tests/dosbox_fixture.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kDosBoxTimeoutMs = 45000;

// `argv` started as the board's user.
std::vector<std::string> AsBoardUser(std::vector<std::string> argv) {
  std::vector<std::string> words = caldex::testing::AsBoardUser();
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

// WAIT.COM, hand-assembled: waits a quarter of a second through the BIOS
// wait service, INT 15h function 86h, which takes the time in microseconds
// in CX:DX (250000 = 0003:D090h).
//   B4 86      mov ah, 86h
//   B9 03 00   mov cx, 0003h
//   BA 90 D0   mov dx, D090h
//   CD 15      int 15h
//   C3         ret (to the PSP's INT 20h: the program ends)
const std::string kWaitProgram("\xB4\x86\xB9\x03\x00\xBA\x90\xD0\xCD\x15\xC3", 11);

// One call's end on a node: %1 node, %2 user record, %3 name (one word),
// %4 security level, %5 the name of the files that keep what DOS saw. The
// wait for the run is bounded: forty quarter seconds, counted in T.
const char* const kCallBatch[] = {
    "@ECHO OFF",
    "ECHO %2>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO %3>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO SECRET>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO %4>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO Y>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO N>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 60>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 555-1212>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO SPRINGFIELD, IL>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO ANSI>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO %1>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 0>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 14400>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 1000>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO N>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO Y>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO.>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO.>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO.>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO C:\\TRIBBS\\CALDEX\\NODE%1.CFG>C:\\TRIBBS\\NODE%1\\CALDEX.RUN",
    "SET T=",
    ":WAIT",
    "C:\\WAIT",
    // The watcher moves the request aside while it runs and removes it at
    // the end; RESCAN lets DOS see names the host made or removed.
    "RESCAN",
    "IF EXIST C:\\TRIBBS\\NODE%1\\CALDEX.RUN GOTO AGAIN",
    "IF EXIST C:\\TRIBBS\\NODE%1\\CALDEX.$RN GOTO AGAIN",
    "TYPE C:\\TRIBBS\\BLT\\LASTTEN.TXT>C:\\SEEN\\%5.TXT",
    "TYPE C:\\TRIBBS\\BLT\\LASTTEN.ANS>C:\\SEEN\\%5.ANS",
    "GOTO END",
    ":AGAIN",
    "SET T=%T%x",
    "IF NOT \"%T%\"==\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\" GOTO WAIT",
    "ECHO no run>C:\\SEEN\\%5.ERR",
    ":END",
};

struct Call {
  int node;
  int record;
  std::string name;
};

const std::vector<Call> kCalls = {
    {1, 1, "ANN"}, {2, 2, "BOB"}, {1, 3, "CAROL"}, {2, 1, "ANN"}, {1, 2, "BOB"}};

TEST(DosBoxE2eTest, CallsEndedInDosBoxReachTheBulletinsDosShows) {
  const std::string dosbox = FindDosBox();
  if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
  TempBoard board;
  for (const char* dir : {"C:\\TRIBBS\\NODE1", "C:\\TRIBBS\\NODE2", "C:\\TRIBBS\\CALDEX",
                          "C:\\TRIBBS\\BLT", "C:\\SEEN"}) {
    fs::create_directories(board.Host(dir));
  }
  std::string users;
  for (const char* logon : {"09:15", "10:30", "11:45"}) users += UserRecord(logon);
  board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", users);
  for (int node = 1; node <= 2; ++node) {
    const std::string n = std::to_string(node);
    board.Write("C:\\TRIBBS\\CALDEX\\NODE" + n + ".CFG",
                DosLines({"C:\\TRIBBS\\NODE" + n, "10", "255", "NAME", "C:\\TRIBBS",
                          "C:\\TRIBBS\\BLT\\LASTTEN.TXT", "C:\\TRIBBS\\BLT\\LASTTEN.ANS"}));
  }
  board.Write("C:\\WAIT.COM", kWaitProgram);
  board.Write("C:\\CALL.BAT",
              DosLines(std::vector<std::string>(std::begin(kCallBatch), std::end(kCallBatch))));
  std::vector<std::string> play = {"@ECHO OFF"};
  for (size_t i = 0; i < kCalls.size(); ++i) {
    const Call& call = kCalls[i];
    play.push_back("CALL C:\\CALL.BAT " + std::to_string(call.node) + " " +
                   std::to_string(call.record) + " " + call.name + " 20 CALL" +
                   std::to_string(i + 1));
  }
  board.Write("C:\\PLAY.BAT", DosLines(play));
  const std::string config = board.root() + "/dosbox.conf";
  board.Write(config, HeadlessDosBoxConfig(board.drive_c(), {"CALL C:\\PLAY.BAT"}));

  if (geteuid() == 0 && !ProgramsUnderWine()) {
    if (access("/usr/bin/setpriv", X_OK) != 0) {
      GTEST_SKIP() << "setpriv is not installed (Debian package util-linux); root would run DOSBox";
    }
    chown(board.root().c_str(), kBoardUser, kBoardUser);
    for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
      lchown(entry.path().c_str(), kBoardUser, kBoardUser);
    }
  }

  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  BackgroundProcess watcher;
  // The caldex beside caldex-watch, as installed.
  ASSERT_TRUE(
      watcher.Start(AsBoardUser({CALDEX_WATCHER_BINARY, "C:\\TRIBBS\\NODE1", "C:\\TRIBBS\\NODE2"}),
                    board.RunEnvironment(), board.root()));
  ASSERT_TRUE(watcher.WaitFor("watching", 10000, 2)) << watcher.output();

  BackgroundProcess emulator;
  // HOME keeps the emulator's own configuration file inside the board.
  ASSERT_TRUE(emulator.Start(
      AsBoardUser({dosbox, "-conf", config}),
      {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}, {"HOME", board.root()}},
      board.root()));
  int emulator_exit = -1;
  for (int waited = 0; waited < kDosBoxTimeoutMs && emulator.Running(); waited += 100) {
    emulator.Gather(100);
    watcher.Gather(0);
  }
  emulator_exit = emulator.Stop(SIGKILL, 1000);
  EXPECT_EQ(StopWatcher(watcher), 0);
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const double seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                         static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
  std::printf("DOSBox end to end: %zu calls in %.1f s\n", kCalls.size(), seconds);
  EXPECT_EQ(emulator_exit, 0) << "DOSBox did not end on its own:\n" << emulator.output();

  std::vector<std::string> listed;
  for (size_t i = 0; i < kCalls.size(); ++i) {
    const std::string seen = "C:\\SEEN\\CALL" + std::to_string(i + 1);
    listed.push_back(kCalls[i].name);
    EXPECT_FALSE(board.Exists(seen + ".ERR")) << "call " << i + 1 << " had no run\n"
                                              << watcher.output();
    const std::optional<std::string> plain = board.Read(seen + ".TXT");
    ASSERT_TRUE(plain.has_value()) << seen << "\n" << watcher.output() << emulator.output();
    EXPECT_EQ(BulletinNames(*plain), listed) << "call " << i + 1 << "\n" << *plain;
    EXPECT_TRUE(board.Exists(seen + ".ANS")) << seen;
  }
  const std::string last = "C:\\SEEN\\CALL" + std::to_string(kCalls.size());
  EXPECT_EQ(board.Read(last + ".ANS"), board.Read("C:\\TRIBBS\\BLT\\LASTTEN.ANS"));
  EXPECT_EQ(board.Read(last + ".TXT"), board.Read("C:\\TRIBBS\\BLT\\LASTTEN.TXT"));
  EXPECT_EQ(watcher.Count(": running caldex C:\\TRIBBS\\CALDEX\\NODE"),
            static_cast<int>(kCalls.size()))
      << watcher.output();
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE1\\CALDEX.RUN"));
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\NODE2\\CALDEX.RUN"));
}

}  // namespace
}  // namespace caldex::testing
