// Two nodes of one board in DOSBox 0.74, one DOSBox per node, each with its
// own configuration file and node batch file, as the README's "Two nodes in
// DOSBox" sets them up: CALDEX.COM on each DOS path, the board's own line
// `CALDEX C:\TRIBBS\CALDEX\NODEn.CFG`, and one caldex-watch on the host
// watching both node directories. Both emulators run at once, headless,
// as the board's user (uid 65534 when the tests run as root), like the
// watcher. The host's commands are the README's own block, run as written
// by a shell of the board's user, the board's drive put in place of
// /srv/bbs/c. Each node takes two calls; every caller is listed, each
// node's in its order, and each node's screen shows its runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "tests/doc_blocks.h"
#include "tests/dosbox_fixture.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kTimeoutMs = 60000;
constexpr uid_t kBoardUser = 65534;

// DOSBox's configuration of node n, as the README gives it: the board's
// drive, CALDEX.COM's directory on the path, the node's batch file.
std::string NodeDosBoxConfig(const std::string& drive_c, int node) {
  const std::string n = std::to_string(node);
  return HeadlessDosBoxConfig(drive_c, {"PATH C:\\BIN", "CALL C:\\TRIBBS\\NODE" + n + ".BAT"});
}

// Node n's batch file: the board's command would take each call and write
// TRIBBS.SYS; here C:\TEST\CALL.BAT plays a caller. After each call the
// board's own line, its screen output kept in C:\SEEN.
std::string NodeBatch(int node, const std::vector<std::string>& callers) {
  const std::string n = std::to_string(node);
  std::vector<std::string> lines = {"@ECHO OFF", "REM C:\\TRIBBS\\NODE" + n + ".BAT: node " + n};
  for (size_t i = 0; i < callers.size(); ++i) {
    const std::string call = "N" + n + "C" + std::to_string(i + 1);
    lines.push_back("RESCAN");
    lines.push_back("CALL C:\\TEST\\CALL.BAT " + n + " " + std::to_string(i + 1) + " " +
                    callers[i]);
    lines.push_back("CALDEX C:\\TRIBBS\\CALDEX\\NODE" + n + ".CFG>C:\\SEEN\\" + call + ".OUT");
  }
  return DosLines(lines);
}

// A caller on node %1: user record %2, name %3.
const char* const kCallerBatch[] = {
    "@ECHO OFF",
    "ECHO %2>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO %3>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO SECRET>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 20>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO Y>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO N>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 60>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO 555-1212>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO SPRINGFIELD, IL>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO ANSI>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
    "ECHO %1>>C:\\TRIBBS\\NODE%1\\TRIBBS.SYS",
};

TEST(DosBoxTwoNodes, EachNodeInItsOwnDosBoxWithOneWatcher) {
  const std::string dosbox = FindDosBox();
  if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
#ifndef CALDEX_DOS_PROGRAM
  GTEST_SKIP() << "CALDEX.COM was not built (Debian package nasm)";
#else
  if (geteuid() == 0 && !CanSwitchUsers()) GTEST_SKIP() << "setpriv is missing (util-linux)";
  // Under Wine everything runs as the test's own user (kWineUsersSkipReason).
  const bool switch_user = geteuid() == 0 && !ProgramsUnderWine();
  const std::vector<std::string> as_user =
      switch_user ? AsUser(kBoardUser, kBoardUser) : std::vector<std::string>{};
  TempBoard board;
  for (const char* dir : {"C:\\TRIBBS\\NODE1", "C:\\TRIBBS\\NODE2", "C:\\TRIBBS\\CALDEX",
                          "C:\\TRIBBS\\BLT", "C:\\SEEN", "C:\\BIN", "C:\\TEST"}) {
    fs::create_directories(board.Host(dir));
  }
  std::string users;
  for (const char* logon : {"08:15", "08:30"}) users += UserRecord(logon);
  board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", users);
  const std::vector<std::vector<std::string> > callers = {{"ANN", "CAROL"}, {"BOB", "DAVE"}};
  for (int node = 1; node <= 2; ++node) {
    const std::string n = std::to_string(node);
    board.Write("C:\\TRIBBS\\CALDEX\\NODE" + n + ".CFG",
                DosLines({"C:\\TRIBBS\\NODE" + n, "10", "255", "NAME", "C:\\TRIBBS\\NODE" + n,
                          "C:\\TRIBBS\\BLT\\LASTTEN.TXT", "C:\\TRIBBS\\BLT\\LASTTEN.ANS"}));
    board.Write("C:\\TRIBBS\\NODE" + n + ".BAT", NodeBatch(node, callers[node - 1]));
    board.Write(board.root() + "/node" + n + ".conf", NodeDosBoxConfig(board.drive_c(), node));
  }
  board.Write("C:\\TEST\\CALL.BAT",
              DosLines(std::vector<std::string>(std::begin(kCallerBatch), std::end(kCallerBatch))));
  board.Write("C:\\BIN\\CALDEX.COM", board.Read(CALDEX_DOS_PROGRAM).value_or(""));
  if (switch_user) {
    ASSERT_EQ(chown(board.root().c_str(), kBoardUser, kBoardUser), 0);
    for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kBoardUser, kBoardUser), 0);
    }
  }

  // The README's commands: both DOSBoxes, then the watcher, found on the
  // PATH with the DOSBox this test found, headless.
  const std::string commands = Script(ReadmeBlock("tests/dosbox_two_nodes_e2e_test.cc"));
  ASSERT_NE(commands.find("caldex-watch"), std::string::npos) << "no block in README.md";
  const std::string path = fs::path(CALDEX_WATCHER_BINARY).parent_path().string() + ":" +
                           fs::path(dosbox).parent_path().string() + ":/usr/bin:/bin";
  std::vector<std::string> argv = as_user;
  argv.insert(argv.end(), {"/bin/sh", "-c", Replaced(commands, "/srv/bbs/c", board.drive_c())});
  const double start = MonotonicSeconds();
  BackgroundProcess host;
  ASSERT_TRUE(host.Start(argv,
                         board.RunEnvironment({{"PATH", path},
                                               {"SDL_VIDEODRIVER", "dummy"},
                                               {"SDL_AUDIODRIVER", "dummy"},
                                               {"HOME", board.root()}}),
                         board.root()));
  const std::vector<std::string> last = {"listed " + callers[0][1], "listed " + callers[1][1]};
  while (MonotonicSeconds() - start < kTimeoutMs / 1000.0 &&
         (host.Count(last[0]) == 0 || host.Count(last[1]) == 0) && host.Running()) {
    host.Gather(20);
  }
  host.Gather(200);
  std::printf("two nodes, each in its own DOSBox, two calls each: %.1f s\n",
              MonotonicSeconds() - start);
  // Ctrl-C in the terminal: the whole group, the watcher among it.
  kill(-host.pid(), SIGINT);
  ASSERT_TRUE(host.WaitFor("caldex-watch: stopping", 10000)) << host.output();
  host.Stop(SIGKILL, 1000);
  const std::string& journal = host.output();
  const std::string banner =
      "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\r\n";
  for (int node = 1; node <= 2; ++node) {
    const std::string n = std::to_string(node);
    // Each node's calls in its order, each shown on its screen.
    const size_t first = journal.find("listed " + callers[node - 1][0] + " on node " + n);
    const size_t second = journal.find("listed " + callers[node - 1][1] + " on node " + n);
    EXPECT_NE(first, std::string::npos) << journal;
    EXPECT_NE(second, std::string::npos) << journal;
    EXPECT_LT(first, second) << journal;
    for (int call = 1; call <= 2; ++call) {
      const std::string out =
          board.Read("C:\\SEEN\\N" + n + "C" + std::to_string(call) + ".OUT").value_or("(none)");
      EXPECT_EQ(out.rfind(banner, 0), 0u) << "node " << n << " call " << call << ": " << out;
    }
  }
  const std::string bulletin = board.Read("C:\\TRIBBS\\BLT\\LASTTEN.TXT").value_or("");
  for (const char* name : {"ANN", "BOB", "CAROL", "DAVE"}) {
    EXPECT_NE(bulletin.find(name), std::string::npos) << name << "\n" << bulletin;
  }
#endif
}

}  // namespace
}  // namespace caldex::testing
