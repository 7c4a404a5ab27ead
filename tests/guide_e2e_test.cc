// The README's and the manual pages' samples and recipes, taken from the
// documents themselves (tests/doc_blocks.h) and tried with the built
// programs on a temporary board: the journal lines the README shows are
// the watcher's own, the command lines the pages give reach the programs
// whole, and the one DOSEMU2 recipe that both documents give lists the
// caller.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "tests/doc_blocks.h"
#include "tests/dosbox_fixture.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;
const char* const kThisTest = "tests/guide_e2e_test.cc";

// The board of the README's examples: node 1 of C:\TRIBBS, its
// configuration C:\TRIBBS\CALDEX\NODE1.CFG, the demo's first caller in
// USERS.DAT and in TRIBBS.SYS, a LASTCALL.FD of an earlier call.
void LayReadmeBoard(const TempBoard& board) {
  for (const char* dir : {"C:\\TRIBBS\\NODE1", "C:\\TRIBBS\\CALDEX", "C:\\TRIBBS\\BLT"}) {
    fs::create_directories(board.Host(dir));
  }
  board.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", UserRecord("21:02"));
  board.Write("C:\\TRIBBS\\LASTCALL.FD", "");
  board.Write("C:\\TRIBBS\\CALDEX\\NODE1.CFG",
              DosLines({"C:\\TRIBBS\\NODE1", "10", "255", "NAME", "C:\\TRIBBS",
                        "C:\\TRIBBS\\BLT\\LASTTEN.TXT", "C:\\TRIBBS\\BLT\\LASTTEN.ANS"}));
}

DropFile ReadmeCaller() {
  DropFile caller;
  caller.name = "ALICE MARTIN";
  caller.city = "PORTLAND, OR";
  caller.security = "20";
  return caller;
}

// The board's files become the board user's, as the tests run as root.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The README's sample of the journal is what the watcher prints for a call
// of CALDEX.COM, started as the service starts it, the node directory as
// the settings give it.
TEST(GuideTest, TheReadmesJournalLinesAreTheWatchersOwn) {
  if (geteuid() == 0 && !CanSwitchUsers()) GTEST_SKIP() << "setpriv is missing (util-linux)";
  const std::vector<std::string> sample = ReadmeBlock(kThisTest);
  ASSERT_FALSE(sample.empty()) << "no block in README.md marked for " << kThisTest;
  TempBoard board;
  LayReadmeBoard(board);
  const std::string drop = ReadmeCaller().ToText();
  board.Write("C:\\TRIBBS\\NODE1\\CDX00001.RPY", "");
  board.Write("C:\\TRIBBS\\NODE1\\CDX00001.REQ",
              "CALDEX REQUEST 1\r\nSEQUENCE 00000001\r\nTIME 2026-12-24 21:30:12.00\r\n"
              "DIRECTORY C:\\TRIBBS\r\nARGUMENT C:\\TRIBBS\\CALDEX\\NODE1.CFG\r\nDROP " +
                  std::to_string(drop.size()) + "\r\n" + drop + "END\r\n");
  GiveToBoardUser(board.root());
  std::vector<std::string> argv = AsBoardUser();
  argv.insert(argv.end(), {CALDEX_WATCHER_BINARY, "--then=", "C:/TRIBBS/NODE1"});
  BackgroundProcess watcher;
  ASSERT_TRUE(watcher.Start(argv, board.RunEnvironment(), board.root()));
  ASSERT_TRUE(watcher.WaitFor("listed ", kWaitMs)) << watcher.output();
  watcher.Gather(200);
  EXPECT_EQ(StopWatcher(watcher), 0);
  // From the run's first line to its last.
  std::vector<std::string> run;
  for (const std::string& line : Lines(watcher.output())) {
    if (line.find(": running caldex ") != std::string::npos || !run.empty()) run.push_back(line);
    if (line.find(": listed ") != std::string::npos) break;
  }
  EXPECT_EQ(run, sample) << watcher.output();
}

// caldex-list(1)'s example of the watcher, pasted into a shell: the node
// directory reaches the watcher whole, backslashes and all (a stand-in
// caldex-watch on the PATH shows its arguments).
TEST(GuideTest, TheListersExampleCommandReachesTheWatcherWhole) {
  const std::string example = Script(ManBlock("caldex-list.1", kThisTest));
  ASSERT_NE(example.find("caldex-watch"), std::string::npos)
      << "no block in docs/caldex-list.1 marked for " << kThisTest;
  TempBoard board;
  const std::string bin = board.root() + "/bin";
  fs::create_directories(bin);
  board.Write(bin + "/caldex-watch", "#!/bin/sh\nfor word; do printf '%s\\n' \"$word\"; done\n");
  chmod((bin + "/caldex-watch").c_str(), 0755);
  const RunResult shell =
      RunCommand({"/bin/sh", "-c", example}, {{"PATH", bin + ":/usr/bin:/bin"}}, board.root());
  EXPECT_EQ(shell.exit_code, 0) << shell.err;
  EXPECT_EQ(Lines(shell.out), (std::vector<std::string>{
                                  "--also-writable", "/var/www/bbs", "--then",
                                  "caldex-list --format html --title \"The Night Owl\" --output "
                                  "/var/www/bbs/last10.html",
                                  "C:\\TRIBBS\\NODE1"}))
      << shell.out;
}

// DOSEMU2's unix command: caldex(1) and the README give the same batch
// line, whose host command, run as DOSEMU2 would run it (straight, or
// through a shell that eats backslashes), lists the caller.
TEST(GuideTest, TheDosemuRecipeIsOneAndListsTheCaller) {
  const std::vector<std::string> page = ManBlock("caldex.1", kThisTest);
  const std::vector<std::string> readme = ReadmeBlock(kThisTest + std::string(", DOSEMU2"));
  ASSERT_EQ(page.size(), 1u) << "no block in docs/caldex.1 marked for " << kThisTest;
  EXPECT_EQ(readme, page) << "README.md and docs/caldex.1 give other DOSEMU2 lines";
  const std::string line = page[0];
  ASSERT_EQ(line.rfind("unix /usr/bin/caldex ", 0), 0u) << line;
  const std::string argument = line.substr(line.rfind(' ') + 1);
  for (const bool through_shell : {false, true}) {
    SCOPED_TRACE(through_shell ? "through /bin/sh" : "straight");
    TempBoard board;
    LayReadmeBoard(board);
    board.WriteDropFile(ReadmeCaller(), "C:\\TRIBBS\\NODE1");
    const std::vector<std::string> command =
        through_shell
            ? std::vector<std::string>{"/bin/sh", "-c",
                                       std::string(CALDEX_UPDATER_BINARY) + " " + argument}
            : std::vector<std::string>{CALDEX_UPDATER_BINARY, argument};
    const RunResult run = RunCommand(command, board.RunEnvironment(), board.Host("C:\\TRIBBS"));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err.find("File Error"), std::string::npos) << run.err;
    EXPECT_NE(board.Read("C:\\TRIBBS\\BLT\\LASTTEN.TXT").value_or("").find("ALICE MARTIN"),
              std::string::npos)
        << run.err;
  }
}

}  // namespace
}  // namespace caldex::testing
