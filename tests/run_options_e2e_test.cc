// The options caldex-watch passes for a call that CALDEX.COM took a
// snapshot of, on the built caldex: each changes only what it names.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "list/caller_entry.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

const std::string kBanner =
    "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\n\n";
const std::string kLastCallMissing =
    "File Error: C:\\FD\\LASTCALL.FD File Not Found, Creating New File...\n";

// Every file of the drive with its contents, by its path below the drive.
std::map<std::string, std::string> DriveFiles(const TempBoard& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.drive_c())) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), board.drive_c()).string()] =
          *board.Read(entry.path().string());
    }
  }
  return files;
}

std::vector<CallerEntry> ListEntries(const TempBoard& board) {
  const std::string bytes = board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("");
  std::vector<CallerEntry> entries;
  for (size_t at = 0; at + kCallerEntrySize <= bytes.size(); at += kCallerEntrySize) {
    entries.push_back(DecodeCallerEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
  }
  return entries;
}

DropFile Caller(const std::string& name) {
  DropFile drop;
  drop.name = name;
  return drop;
}

// The same call on two boards: by the clock, and with the logoff time given
// while the clock reads another; every file and line comes out the same.
TEST(UpdaterOptions, TheLogoffTimeGivenIsRecordedAndNothingElseChanges) {
  TempBoard by_clock;
  TempBoard given;
  const std::string config = by_clock.PrepareCaller(Caller("ANN"));
  given.PrepareCaller(Caller("ANN"));
  const RunResult clock_run = by_clock.Run({config}, {{"TZ", TzShowing(9, 7)}});
  const RunResult given_run = given.Run(
      {"--logoff-time", "09:07", given.Host("C:\\NODE1\\CALDEX.CFG")}, {{"TZ", TzShowing(17, 45)}});
  EXPECT_EQ(given_run.err, kBanner + kLastCallMissing);
  EXPECT_EQ(given_run.err, clock_run.err);
  EXPECT_EQ(given_run.out, clock_run.out);
  EXPECT_EQ(given_run.exit_code, 0);
  ASSERT_EQ(ListEntries(given).size(), 1u);
  EXPECT_EQ(ListEntries(given)[0].logoff.view(), "09:07");
  EXPECT_EQ(DriveFiles(given), DriveFiles(by_clock));
}

TEST(UpdaterOptions, TheDropFileGivenIsReadInsteadOfLineOnesDirectory) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("NEXT CALLER"));
  board.Write(board.root() + "/snapshot.sys", Caller("THE CALLER").ToText());
  RunResult run = board.Run({"--drop-file", board.root() + "/snapshot.sys", config});
  EXPECT_EQ(run.err, kBanner + kLastCallMissing);
  ASSERT_EQ(ListEntries(board).size(), 1u);
  EXPECT_EQ(ListEntries(board)[0].name.view(), "THE CALLER");
  // A DOS name works as well; a missing file is said by the name given.
  board.Write("C:\\NODE1\\SNAP.SYS", Caller("DOS NAME").ToText());
  run = board.Run({"--drop-file", "C:\\NODE1\\SNAP.SYS", config});
  EXPECT_EQ(ListEntries(board).back().name.view(), "DOS NAME");
  const auto before = DriveFiles(board);
  run = board.Run({"--drop-file", board.root() + "/gone.sys", config});
  EXPECT_EQ(run.err, kBanner + "File Error: " + board.root() + "/gone.sys\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(DriveFiles(board), before);
}

// The configuration named relative to the call's DOS directory, from a host
// working directory outside every drive.
TEST(UpdaterOptions, ARelativeConfigurationExpandsAgainstTheDosDirectory) {
  struct Case {
    std::string directory;
    std::string argument;
    std::string error;  // empty: the run lists the caller
  };
  const std::vector<Case> cases = {
      {"C:\\NODE1", "CALDEX.CFG", ""},
      {"C:\\FD", "..\\NODE1\\caldex.cfg", ""},
      {"C:\\FD", "\\NODE1\\CALDEX.CFG", ""},
      {"C:\\NODE1", "C:CALDEX.CFG", ""},
      {"C:\\", "NODE1\\CALDEX.CFG", ""},
      {"C:\\NODE1", "missing.cfg", "File Error: C:\\NODE1\\MISSING.CFG\n"},
      {"C:\\FD", "\\missing.cfg", "File Error: C:\\MISSING.CFG\n"},
      {"C:\\NODE1", "D:CALDEX.CFG",
       "File Error: D:\\CALDEX.CFG\n"
       "Drive D: is not mapped: set CALDEX_DRIVE_D to its host directory.\n"},
  };
  for (const Case& c : cases) {
    // On Windows the drive without its variable is the system's drive D.
    if (ProgramsUnderWine() && c.argument[0] == 'D') continue;
    TempBoard board;
    board.PrepareCaller(Caller("ANN"));
    const RunResult run = board.Run({"--dos-directory", c.directory, c.argument}, {}, board.root());
    EXPECT_EQ(run.err, kBanner + (c.error.empty() ? kLastCallMissing : c.error))
        << c.directory << " " << c.argument;
    EXPECT_EQ(ListEntries(board).size(), c.error.empty() ? 1u : 0u) << c.argument;
  }
}

TEST(UpdaterOptions, ABadOptionSaysSoAndWritesNothing) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("ANN"));
  const std::vector<std::vector<std::string>> bad = {
      {"--logoff-time", "25:00", config},
      {"--dos-directory", "NODE1", config},
      {"--drop-file", "", config},
      {"--drop-file", "/x", "--drop-file", "/y", config},
      {"--logoff-time"},
  };
  const auto before = DriveFiles(board);
  for (const std::vector<std::string>& args : bad) {
    const RunResult run = board.Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.substr(0, 10), "caldex: " + args[0].substr(0, 2)) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(DriveFiles(board), before);
  }
  // After "--" the next word is the configuration file, whatever it says.
  const RunResult run = board.Run({"--", "--logoff-time"}, {}, board.Host("C:\\NODE1"));
  EXPECT_EQ(run.err, kBanner + "File Error: C:\\NODE1\\--LOGOFF-TIME\n");
}

}  // namespace
}  // namespace caldex::testing
