// End-to-end runs of the built caldex on a temporary board tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "list/bulletin.h"
#include "list/caller_entry.h"
#include "list/caller_list.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

const std::string kBanner =
    "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\n\n";
const std::string kListFile = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
const std::string kLastCallFile = "C:\\FD\\LASTCALL.FD";
const std::string kLastCallMissing =
    "File Error: C:\\FD\\LASTCALL.FD File Not Found, Creating New File...\n";

// Every file below the board's root with its contents.
std::map<std::string, std::string> Snapshot(const TempBoard& board) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    if (entry.is_regular_file()) files[entry.path().string()] = *board.Read(entry.path().string());
  }
  return files;
}

std::vector<CallerEntry> ListEntries(const TempBoard& board) {
  const std::string bytes = board.Read(kListFile).value_or("");
  std::vector<CallerEntry> entries;
  for (size_t at = 0; at + kCallerEntrySize <= bytes.size(); at += kCallerEntrySize) {
    entries.push_back(DecodeCallerEntry(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
  }
  return entries;
}

std::vector<std::string> ListNames(const TempBoard& board) {
  std::vector<std::string> names;
  for (const CallerEntry& entry : ListEntries(board)) names.emplace_back(entry.name.view());
  return names;
}

DropFile Caller(const std::string& name, const std::string& record = "1") {
  DropFile drop;
  drop.name = name;
  drop.record = record;
  return drop;
}

TEST(UpdaterArguments, NoConfigurationFile) {
  TempBoard board;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{""}}) {
    const RunResult run = board.Run(args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, kBanner + "File Error: NO CONFIG FILE SPECIFIED!\n");
    EXPECT_EQ(run.out, "");
  }
}

TEST(UpdaterArguments, AMissingRelativeFileIsShownAsAFullPathInCapitals) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineDrivesSkipReason;
  TempBoard board;
  // Under the mapped drive the path is shown as a DOS path...
  RunResult run = board.Run({"missing.cfg"}, {}, board.Host("C:\\NODE1"));
  EXPECT_EQ(run.err, kBanner + "File Error: C:\\NODE1\\MISSING.CFG\n");
  // ...elsewhere as the host path.
  run = board.Run({"sub/../missing.cfg"}, {}, board.root());
  std::string upper_root = board.root();
  for (char& c : upper_root) c = static_cast<char>(toupper(c));
  EXPECT_EQ(run.err, kBanner + "File Error: " + upper_root + "/MISSING.CFG\n");
  EXPECT_EQ(run.exit_code, 0);
}

TEST(UpdaterArguments, FurtherArgumentsAreIgnoredAndABlankBelongsToThePath) {
  TempBoard board;
  board.PrepareCaller(Caller("JOHN DOE"));
  fs::copy_file(board.Host("C:\\NODE1\\CALDEX.CFG"), board.Host("C:\\NODE1\\MY NODE.CFG"));
  const RunResult run = board.Run({board.Host("C:\\NODE1\\MY NODE.CFG"), "extra", "words"});
  EXPECT_EQ(run.err, kBanner + kLastCallMissing);
  EXPECT_EQ(ListNames(board), std::vector<std::string>{"JOHN DOE"});
}

TEST(UpdaterDriveMapping, WorksOnATreeOfLowerCaseNames) {
  TempBoard board;
  fs::remove_all(board.drive_c());
  for (const char* dir : {"tribbs/mwork", "node1", "fd", "bull"}) {
    fs::create_directories(board.drive_c() + "/" + dir);
  }
  board.Write(board.drive_c() + "/node1/tribbs.sys", Caller("JOHN DOE", "2").ToText());
  board.Write(board.drive_c() + "/tribbs/mwork/users.dat",
              UserRecord("01:00") + UserRecord("02:30"));
  const std::string config = board.WriteConfig(
      {"C:\\NODE1", "0", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
      board.drive_c() + "/node1/caldex.cfg");
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner + kLastCallMissing);
  // Existing names are found in any case; new files get the DOS spelling.
  EXPECT_TRUE(fs::exists(board.drive_c() + "/tribbs/mwork/CALDEX.DAT"));
  EXPECT_TRUE(fs::exists(board.drive_c() + "/fd/LASTCALL.FD"));
  EXPECT_TRUE(fs::exists(board.drive_c() + "/bull/LAST.ANS"));
  const std::string list = board.Read(board.drive_c() + "/tribbs/mwork/CALDEX.DAT").value();
  ASSERT_EQ(list.size(), 79u);
  EXPECT_EQ(list.substr(68, 5), "02:30");
}

// On Windows a DOS path is a Windows path: without CALDEX_DRIVE_C the board's
// files are those of the Windows drive C (under Wine, the prefix's drive_c),
// and the configuration may name other drives as they are (Z:, Wine's "/").
TEST(UpdaterDriveMapping, OnWindowsAPlainWindowsPathNamesThatFile) {
  if (!ProgramsUnderWine()) GTEST_SKIP() << "only the Windows programs take Windows paths as they are";
  TempBoard board;
  const std::string drive_c = WineDriveC();
  ASSERT_TRUE(fs::is_directory(drive_c)) << drive_c;
  const std::string tribbs = drive_c + "/TRIBBS";
  fs::remove_all(tribbs);
  fs::create_directories(tribbs + "/MWORK");
  fs::create_directories(tribbs + "/NODE1");
  board.Write(tribbs + "/NODE1/TRIBBS.SYS", Caller("JOHN DOE", "2").ToText());
  board.Write(tribbs + "/MWORK/USERS.DAT", UserRecord("01:00") + UserRecord("02:30"));
  std::string bulletins = "Z:" + board.drive_c() + "\\BULL";
  for (char& c : bulletins) c = c == '/' ? '\\' : c;
  board.WriteConfig({"C:\\TRIBBS\\NODE1", "0", "100", "NAME", "C:\\TRIBBS", bulletins + "\\LAST.TXT",
                     bulletins + "\\LAST.ANS"},
                    tribbs + "/NODE1/CALDEX.CFG");
  const RunResult run = RunCommand({CALDEX_UPDATER_BINARY, "C:\\TRIBBS\\NODE1\\CALDEX.CFG"},
                                   {{"TZ", "UTC"}, {"NO_COLOR", "1"}}, board.root());
  const std::optional<std::string> list = board.Read(tribbs + "/MWORK/CALDEX.DAT");
  const bool last_call = fs::exists(tribbs + "/LASTCALL.FD");
  fs::remove_all(tribbs);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, kBanner + "File Error: C:\\TRIBBS\\LASTCALL.FD File Not Found, Creating New File...\n");
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 79u);
  EXPECT_EQ(list->substr(68, 5), "02:30");
  EXPECT_TRUE(last_call);
  EXPECT_TRUE(board.Exists("C:\\BULL\\LAST.TXT"));
  EXPECT_TRUE(board.Exists("C:\\BULL\\LAST.ANS"));
}

TEST(UpdaterDriveMapping, DotDotCannotLeaveTheDrive) {
  TempBoard board;
  board.PrepareCaller(Caller("JOHN DOE"));
  // A drop file outside the drive's directory must not be reached.
  fs::create_directories(board.root() + "/OUTSIDE");
  board.Write(board.root() + "/OUTSIDE/TRIBBS.SYS", Caller("INTRUDER").ToText());
  const std::string config =
      board.WriteConfig({"C:\\..\\..\\OUTSIDE", "0", "100", "NAME", "C:\\..\\FD",
                         "C:\\..\\..\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"});
  RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner + "File Error: C:\\..\\..\\OUTSIDE\\TRIBBS.SYS\n");
  EXPECT_EQ(run.exit_code, 0);

  // The same climbing paths for files the run writes stay on the drive too.
  board.WriteConfig({"C:\\NODE1", "0", "100", "NAME", "C:\\..\\FD", "C:\\..\\..\\BULL\\LAST.TXT",
                     "C:\\BULL\\LAST.ANS"});
  const std::vector<std::string> outside_before = {"OUTSIDE", "c"};
  run = board.Run({config});
  EXPECT_EQ(run.err,
            kBanner + "File Error: C:\\..\\FD\\LASTCALL.FD File Not Found, Creating New File...\n");
  EXPECT_TRUE(board.Exists("C:\\FD\\LASTCALL.FD"));
  EXPECT_TRUE(board.Exists("C:\\BULL\\LAST.TXT"));
  std::vector<std::string> top_level;
  for (const auto& entry : fs::directory_iterator(board.root())) {
    top_level.push_back(entry.path().filename().string());
  }
  std::sort(top_level.begin(), top_level.end());
  EXPECT_EQ(top_level, outside_before);
}

TEST(UpdaterDriveMapping, AnUnmappedDriveSaysWhichVariableToSet) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineDrivesSkipReason;
  TempBoard board;
  board.PrepareCaller(Caller("JOHN DOE"));
  const std::string config = board.WriteConfig({"D:\\NODE1", "0", "100"});
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner +
                         "File Error: D:\\NODE1\\TRIBBS.SYS\n"
                         "Drive D: is not mapped: set CALDEX_DRIVE_D to its host directory.\n");
  EXPECT_EQ(run.exit_code, 0);
}

// The line naming the variable to set follows the first file error on that
// drive, once in a run.
TEST(UpdaterDriveMapping, AnUnmappedDriveIsSaidOnceAfterTheFirstFileError) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineDrivesSkipReason;
  const std::string hint = "Drive D: is not mapped: set CALDEX_DRIVE_D to its host directory.\n";
  const struct {
    const char* name;
    std::vector<std::string> config;
    std::string err;
  } cases[] = {
      {"LASTCALL.FD",
       {"C:\\NODE1", "10", "100", "NAME", "D:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
       "File Error: D:\\FD\\LASTCALL.FD File Not Found, Creating New File...\n" + hint +
           "File Error: D:\\FD\\LASTCALL.FD ...INVALID PATH OR FILENAME!\n"},
      {"ANSI bulletin",
       {"C:\\NODE1", "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "D:\\BULL\\LAST.ANS"},
       "File Error: D:\\BULL\\LAST.ANS\n" + hint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PrepareCaller(Caller("JOHN DOE"));
    const RunResult run = board.Run({board.WriteConfig(c.config)});
    EXPECT_EQ(run.err, kBanner + c.err);
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST(UpdaterDriveMapping, HostPathsWorkOnEveryPathLine) {
  TempBoard board;
  board.PrepareCaller(Caller("JOHN DOE"));
  const std::string config =
      board.WriteConfig({board.Host("C:\\NODE1"), "10", "100", "NAME", board.Host("C:\\FD"),
                         board.Host("C:\\BULL\\HOST.TXT"), board.Host("C:\\BULL\\HOST.ANS")});
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner + "File Error: " + board.Host("C:\\FD") +
                         "/LASTCALL.FD File Not Found, Creating New File...\n");
  EXPECT_TRUE(board.Exists("C:\\FD\\LASTCALL.FD"));
  EXPECT_TRUE(board.Exists("C:\\BULL\\HOST.TXT"));
  EXPECT_TRUE(board.Exists("C:\\BULL\\HOST.ANS"));
}

TEST(UpdaterCallerList, AnUnusableLockFileIsSaidAndTheRunGoesOn) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  fs::create_directory(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner + "Lock file CALDEX.LCK unusable, going on without the lock...\n" +
                         kLastCallMissing);
  EXPECT_EQ(ListNames(board), std::vector<std::string>{"JOHN DOE"});
}

TEST(UpdaterCallerList, FirstRunCreatesTheListWithOneRecord) {
  TempBoard board;
  DropFile drop = Caller("john doe", "3");
  drop.city = "Topeka, KS";
  drop.node = "300";
  drop.rate = "115200";
  const std::string config = board.PrepareCaller(drop);
  const RunResult run = board.Run({config}, {{"TZ", TzShowing(7, 5)}});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, kBanner + kLastCallMissing);
  // Node 300 is kept as 44, 115200 bps as its low 16 bits, the logon time
  // comes from record 3 of USERS.DAT ("03:21") and the logoff time from the
  // local clock, with leading zeros.
  EXPECT_EQ(board.Read(kListFile),
            ListRecord(44, "john doe", "Topeka, KS", 49664, "03:21", "07:05"));
}

TEST(UpdaterCallerList, TenRecordsRollOverByteForByte) {
  TempBoard board;
  std::string old_list;
  for (int i = 1; i <= 10; ++i) {
    std::string record = ListRecord(static_cast<uint8_t>(i), "OLD " + std::to_string(i), "CITY",
                                    2400, "10:00", "10:30");
    record[40] = static_cast<char>(0xEE);  // stale bytes after the city must survive
    old_list += record;
  }
  board.Write(kListFile, old_list);
  const RunResult run = board.Run({board.PrepareCaller(Caller("NEW CALLER"))});
  EXPECT_EQ(run.exit_code, 0);
  const std::string list = board.Read(kListFile).value();
  ASSERT_EQ(list.size(), 790u);
  EXPECT_EQ(list.substr(0, 711), old_list.substr(79));
  EXPECT_EQ(ListNames(board).back(), "NEW CALLER");
}

TEST(UpdaterCallerList, APartialRecordIsDroppedAtTheSave) {
  TempBoard board;
  const std::string first = ListRecord(1, "FIRST", "CITY", 0, "10:00", "10:30");
  board.Write(kListFile, first + "X");  // 80 bytes: one record and one stray byte
  board.Run({board.PrepareCaller(Caller("SECOND"))});
  const std::string list = board.Read(kListFile).value();
  ASSERT_EQ(list.size(), 158u);
  EXPECT_EQ(list.substr(0, 79), first);
  EXPECT_EQ(ListNames(board), (std::vector<std::string>{"FIRST", "SECOND"}));
}

TEST(UpdaterCallerList, ALongerListKeepsItsNewestTen) {
  TempBoard board;
  std::string old_list;
  for (int i = 1; i <= 1000; ++i) {
    old_list += ListRecord(1, "OLD " + std::to_string(i), "CITY", 2400, "10:00", "10:30");
  }
  board.Write(kListFile, old_list);
  board.Run({board.PrepareCaller(Caller("NEW CALLER"))});
  const std::string list = board.Read(kListFile).value();
  ASSERT_EQ(list.size(), 790u);
  EXPECT_EQ(list.substr(0, 711), old_list.substr(old_list.size() - 711));
}

TEST(UpdaterGates, TheSameCallerTwiceChangesNoFile) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.Run({config});
  const auto before = Snapshot(board);
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner + "Duplicate User, Aborting...\n");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Snapshot(board), before);
}

TEST(UpdaterGates, TheDuplicateTestIsExactOverTheWholeName) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.Run({config});
  for (const char* other : {"john doe", "JOHN DOE ", "JOHN DO"}) {
    board.WriteDropFile(Caller(other));
    board.Run({config});
  }
  board.WriteDropFile(Caller("JOHN DOE"));
  board.Run({config});
  board.Run({config});  // a duplicate of the line before
  EXPECT_EQ(ListNames(board),
            (std::vector<std::string>{"JOHN DOE", "john doe", "JOHN DOE ", "JOHN DO", "JOHN DOE"}));
}

TEST(UpdaterGates, ACallerBetweenTwoRunsOfAnotherListsHimTwice) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("A"));
  for (const char* name : {"A", "B", "A"}) {
    board.WriteDropFile(Caller(name));
    board.Run({config});
  }
  EXPECT_EQ(ListNames(board), (std::vector<std::string>{"A", "B", "A"}));
}

TEST(UpdaterGates, AliasModeListsTheAliasButComparesTheName) {
  TempBoard board;
  DropFile drop = Caller("JOHN DOE");
  drop.alias = "SHADOW";
  const std::string config = board.PrepareCaller(drop, "alias");
  board.Run({config});
  const RunResult second = board.Run({config});
  EXPECT_EQ(second.err, kBanner);  // listed again: the newest entry holds the alias
  EXPECT_EQ(ListNames(board), (std::vector<std::string>{"SHADOW", "SHADOW"}));
  // LASTCALL.FD always names the caller, never the alias.
  EXPECT_EQ(board.Read(kLastCallFile)->substr(0, 9), std::string("\x08JOHN DOE", 9));

  // No alias on line 19: the name is listed.
  drop.name = "JANE ROE";
  drop.alias = "";
  board.WriteDropFile(drop);
  board.Run({config});
  EXPECT_EQ(ListNames(board).back(), "JANE ROE");
}

TEST(UpdaterGates, SecurityRange) {
  const struct {
    const char* level;
    const char* min;
    const char* max;
    bool listed;
  } cases[] = {
      {"10", "10", "100", true}, {"100", "10", "100", true},  {"50", "50", "50", true},
      {"9", "10", "100", false}, {"101", "10", "100", false}, {"50", "100", "10", false},
      {"-5", "-10", "0", true},  {"$FFFF", "-1", "-1", true}, {"65536", "1", "10", false},
  };
  for (const auto& c : cases) {
    TempBoard board;
    DropFile drop = Caller("JOHN DOE");
    drop.security = c.level;
    board.PrepareCaller(drop);
    const std::string config = board.WriteConfig(
        {"C:\\NODE1", c.min, c.max, "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"});
    const RunResult run = board.Run({config});
    const std::string label = std::string(c.level) + " in " + c.min + ".." + c.max;
    EXPECT_EQ(run.exit_code, 0) << label;
    EXPECT_EQ(run.err, kBanner + kLastCallMissing) << label;
    EXPECT_EQ(board.Exists(kListFile), c.listed) << label;
    EXPECT_EQ(board.Exists("C:\\BULL\\LAST.TXT"), c.listed) << label;
    // LASTCALL.FD is refreshed for every caller, listed or not.
    EXPECT_EQ(board.Read(kLastCallFile).value_or("").size(), 224u) << label;
  }
}

TEST(UpdaterGates, OutsideTheRangeWithFdOffNothingIsWritten) {
  TempBoard board;
  DropFile drop = Caller("JOHN DOE");
  drop.security = "5";
  board.PrepareCaller(drop);
  const std::string config = board.WriteConfig(
      {"C:\\NODE1", "10", "100", "NAME", "fd off", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"});
  const auto before = Snapshot(board);
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner);
  EXPECT_EQ(Snapshot(board), before);
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
}

TEST(UpdaterErrors, FatalErrorsShowTheirLineAndExitZero) {
  struct Case {
    const char* name;
    std::function<void(TempBoard&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"no drop file", [](TempBoard& b) { fs::remove(b.Host("C:\\NODE1\\TRIBBS.SYS")); },
       "File Error: C:\\NODE1\\TRIBBS.SYS\n"},
      {"drop file is a directory",
       [](TempBoard& b) {
         fs::remove(b.Host("C:\\NODE1\\TRIBBS.SYS"));
         fs::create_directory(b.Host("C:\\NODE1\\TRIBBS.SYS"));
       },
       "File Error: C:\\NODE1\\TRIBBS.SYS\n"},
      {"no user file", [](TempBoard& b) { fs::remove(b.Host("C:\\TRIBBS\\MWORK\\USERS.DAT")); },
       "File Error: C:\\TRIBBS\\MWORK\\USERS.DAT\n"},
      {"record 0", [](TempBoard& b) { b.WriteDropFile(Caller("X", "0")); },
       "File Error: C:\\TRIBBS\\MWORK\\USERS.DAT\n"},
      {"negative record", [](TempBoard& b) { b.WriteDropFile(Caller("X", "-3")); },
       "File Error: C:\\TRIBBS\\MWORK\\USERS.DAT\n"},
      {"record beyond the end", [](TempBoard& b) { b.WriteDropFile(Caller("X", "10")); },
       "File Error: C:\\TRIBBS\\MWORK\\USERS.DAT\n"},
      {"partial last record",
       [](TempBoard& b) {
         b.Write("C:\\TRIBBS\\MWORK\\USERS.DAT", UserRecord("01:00") + std::string(255, 'x'));
         b.WriteDropFile(Caller("X", "2"));
       },
       "File Error: C:\\TRIBBS\\MWORK\\USERS.DAT\n"},
      {"list file is a directory",
       [](TempBoard& b) { fs::create_directory(b.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT")); },
       "File Error: CALDEX.DAT\n"},
      {"ANSI bulletin directory missing", [](TempBoard& b) { fs::remove_all(b.Host("C:\\BULL")); },
       "File Error: C:\\BULL\\LAST.ANS\n"},
      {"LASTCALL.FD directory missing", [](TempBoard& b) { fs::remove_all(b.Host("C:\\FD")); },
       kLastCallMissing + "File Error: C:\\FD\\LASTCALL.FD ...INVALID PATH OR FILENAME!\n"},
  };
  for (const Case& c : cases) {
    TempBoard board;
    const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
    c.damage(board);
    const RunResult run = board.Run({config});
    EXPECT_EQ(run.exit_code, 0) << c.name;
    EXPECT_EQ(run.err, kBanner + c.message) << c.name;
  }
}

// A configuration as Notepad saves it: "UTF-8 with BOM" is read with the
// mark skipped, only the one mark at the very start; "Unicode" (UTF-16, either
// byte order) gives one line that says what to do, and nothing is written.
TEST(UpdaterErrors, AConfigurationsByteOrderMarkIsSkippedAndUnicodeIsSaid) {
  const std::string lines =
      "C:\\NODE1\r\n10\r\n100\r\nNAME\r\nC:\\FD\r\nC:\\BULL\\LAST.TXT\r\nC:\\BULL\\LAST.ANS\r\n";
  std::string utf16;
  for (char c : lines) utf16 += std::string{c, '\0'};
  std::string utf16_big_endian;
  for (char c : lines) utf16_big_endian += std::string{'\0', c};
  const std::string unicode_line =
      "Configuration C:\\NODE1\\CALDEX.CFG is saved as Unicode: save it as ANSI.\n";
  struct Case {
    const char* name;
    std::string bytes;
    bool listed;
    std::string message;
  };
  const Case cases[] = {
      {"ANSI", lines, true, kLastCallMissing},
      {"UTF-8 with its byte order mark", "\xEF\xBB\xBF" + lines, true, kLastCallMissing},
      {"two byte order marks: the second is part of line 1", "\xEF\xBB\xBF\xEF\xBB\xBF" + lines,
       false,
       "File Error: \xEF\xBB\xBF"
       "C:\\NODE1\\TRIBBS.SYS\n"},
      {"UTF-16 little-endian (Notepad's Unicode)", "\xFF\xFE" + utf16, false, unicode_line},
      {"UTF-16 big-endian", "\xFE\xFF" + utf16_big_endian, false, unicode_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.PrepareCaller(Caller("JOHN DOE"));
    board.Write("C:\\NODE1\\CALDEX.CFG", c.bytes);
    const RunResult run = board.Run({"C:\\NODE1\\CALDEX.CFG"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, kBanner + c.message);
    EXPECT_EQ(ListNames(board),
              c.listed ? std::vector<std::string>{"JOHN DOE"} : std::vector<std::string>{});
    EXPECT_EQ(board.Exists("C:\\BULL\\LAST.TXT"), c.listed);
  }
}

TEST(UpdaterErrors, APlainBulletinThatCannotBeCreatedLeavesTheListSavedAndTheAnsiOneAsItWas) {
  // The ANSI bulletin is opened first but written only after both are
  // open, and never cut to nothing: an old one stays whole, a new one empty.
  for (const bool ansi_existed : {true, false}) {
    SCOPED_TRACE(ansi_existed ? "old ANSI bulletin" : "no ANSI bulletin");
    TempBoard board;
    const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
    board.WriteConfig({"C:\\NODE1", "10", "100", "NAME", "C:\\FD", "C:\\NOWHERE\\LAST.TXT",
                       "C:\\BULL\\LAST.ANS"});
    if (ansi_existed) board.Write("C:\\BULL\\LAST.ANS", "old bulletin");
    const RunResult run = board.Run({config});
    EXPECT_EQ(run.err, kBanner + "File Error: C:\\NOWHERE\\LAST.TXT\n");
    EXPECT_EQ(ListNames(board), std::vector<std::string>{"JOHN DOE"});
    EXPECT_EQ(board.Read("C:\\BULL\\LAST.ANS"), ansi_existed ? "old bulletin" : "");
    EXPECT_FALSE(board.Exists(kLastCallFile));
  }
}

TEST(UpdaterBulletins, WholeFilesForAFixedList) {
  TempBoard board;
  std::string old_list;
  old_list += ListRecord(7, "john doe", "springfield, il", 0, "08:15", "09:05");
  old_list += ListRecord(42, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "TOPEKA, KS", 9, "10:00", "10:01");
  old_list += ListRecord(200, "A NAME OF THIRTY-ONE CHARACTERS", "x", 75, "11:11", "12:12");
  board.Write(kListFile, old_list);
  DropFile drop = Caller("New Caller", "2");
  drop.city = "Lawrence, KS";
  drop.node = "12";
  drop.rate = "28800";
  const std::string config = board.PrepareCaller(drop);
  const RunResult run = board.Run({config}, {{"TZ", TzShowing(23, 41)}});
  ASSERT_EQ(run.exit_code, 0);

  const std::string expected_plain =
      PlainBulletinHead() +
      " 7    JOHN DOE                  SPRINGFIELD, IL           LOCAL   08:15 09:05\r\n"
      " 42   ABCDEFGHIJKLMNOPQRSTUVWXYZTOPEKA, KS                9       10:00 10:01\r\n"
      " 200  A NAME OF THIRTY-ONE CHARACTERSX                         75      11:11 12:12\r\n"
      " 12   NEW CALLER                LAWRENCE, KS              28800   02:14 23:41\r\n" +
      PlainBulletinTail();
  EXPECT_EQ(board.Read("C:\\BULL\\LAST.TXT"), expected_plain);

  CallerList list;
  const std::string saved = board.Read(kListFile).value();
  DecodeCallerList(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), &list);
  static char ansi[kAnsiBufferSize];
  EXPECT_EQ(board.Read("C:\\BULL\\LAST.ANS"),
            std::string(ansi, RenderAnsiBulletin(list, ansi, sizeof(ansi))));
  EXPECT_EQ(run.out, "");
}

TEST(UpdaterBulletins, EmptyPathsSendBothToStandardOutputAnsiFirst) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.WriteConfig({"C:\\NODE1", "10", "100", "NAME", "C:\\FD", "", ""});
  const RunResult run = board.Run({config});
  CallerList list;
  const std::string saved = board.Read(kListFile).value();
  DecodeCallerList(reinterpret_cast<const uint8_t*>(saved.data()), saved.size(), &list);
  static char ansi[kAnsiBufferSize];
  static char plain[kPlainBufferSize];
  EXPECT_EQ(run.out, std::string(ansi, RenderAnsiBulletin(list, ansi, sizeof(ansi))) +
                         std::string(plain, RenderPlainBulletin(list, plain, sizeof(plain))));
  EXPECT_EQ(run.err, kBanner + kLastCallMissing);
}

TEST(UpdaterBulletins, AFailedWriteIsNotReportedAndDoesNotReachLastCall) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.Write(kLastCallFile, std::string(224, '\x11'));
  board.WriteConfig({"C:\\NODE1", "10", "100", "NAME", "C:\\FD", "/dev/full", "/dev/full"});
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, kBanner);  // LASTCALL.FD still counts as existing
  const std::string last_call = board.Read(kLastCallFile).value();
  EXPECT_EQ(last_call.substr(0, 9), std::string("\x08JOHN DOE", 9));
  EXPECT_EQ(last_call.substr(72, 12), std::string(12, '\x11'));
}

TEST(UpdaterLastCall, CarriesTheOtherBytesAndEndsAt224) {
  for (size_t old_size : {size_t{300}, size_t{100}, size_t{224}, size_t{0}}) {
    TempBoard board;
    std::string old_record;
    for (size_t i = 0; i < old_size; ++i) old_record += static_cast<char>(0x80 | (i % 127));
    board.Write(kLastCallFile, old_record);
    DropFile drop = Caller(std::string(31, 'N'));
    drop.city = "TOPEKA, KS";
    const RunResult run = board.Run({board.PrepareCaller(drop)});
    EXPECT_EQ(run.err, kBanner) << old_size;
    const std::string record = board.Read(kLastCallFile).value();
    ASSERT_EQ(record.size(), 224u) << old_size;
    std::string expected = old_record.substr(0, 224);
    expected.resize(224, '\0');
    for (size_t offset : {size_t{0}, size_t{84}}) {
      expected[offset] = 30;
      expected.replace(offset + 1, 30, std::string(30, 'N'));
      expected[offset + 31] = 10;
      expected.replace(offset + 32, 10, "TOPEKA, KS");
    }
    EXPECT_EQ(record, expected) << old_size;
  }
}

TEST(UpdaterLastCall, FdOffInAnyCaseSwitchesItOff) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.WriteConfig(
      {"C:\\NODE1", "10", "100", "NAME", "Fd Off", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"});
  const RunResult run = board.Run({config});
  EXPECT_EQ(run.err, kBanner);
  EXPECT_FALSE(board.Exists(kLastCallFile));
  EXPECT_TRUE(board.Exists(kListFile));
}

TEST(UpdaterLastCall, KeepsPermissionsAndReplacesTheTargetOfALink) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineFileLinksSkipReason;
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.Write("C:\\FD\\REAL.FD", std::string(224, '\x22'));
  fs::create_symlink("REAL.FD", board.Host(kLastCallFile));
  chmod(board.Host("C:\\FD\\REAL.FD").c_str(), 0640);
  board.Run({config});
  EXPECT_TRUE(fs::is_symlink(board.Host(kLastCallFile)));
  const std::string record = board.Read("C:\\FD\\REAL.FD").value();
  EXPECT_EQ(record.substr(0, 9), std::string("\x08JOHN DOE", 9));
  EXPECT_EQ(record.substr(200), std::string(24, '\x22'));
  struct stat info;
  ASSERT_EQ(stat(board.Host("C:\\FD\\REAL.FD").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // No temporary file is left in the directory.
  EXPECT_FALSE(board.Exists("C:\\FD\\REAL.$$$"));
  EXPECT_FALSE(board.Exists("C:\\FD\\LASTCALL.$$$"));
}

// Starts caldex on `config` with the given descriptors as its standard
// output and error (-1: closed) and returns its process id.
pid_t StartUpdater(const TempBoard& board, const std::string& config, int out_fd, int err_fd,
                   const EnvPairs& extra = {}) {
  return StartProcess({.argv = {CALDEX_UPDATER_BINARY, config},
                       .env = board.RunEnvironment(extra),
                       .out = out_fd < 0 ? kClosed : out_fd,
                       .err = err_fd < 0 ? kClosed : err_fd});
}

TEST(UpdaterBreak, AnInterruptEndsTheRunAtOnceWithExitCode255) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineBreakSkipReason;
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  // Another node holds the lock, so the run waits where an operator would break it.
  const int lock =
      open(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_TRUE(HoldLock(lock, true));
  const std::string err_path = board.root() + "/run.err";
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = StartUpdater(board, config, -1, err_fd, {{"CALDEX_LOCK_TIMEOUT", "60"}});
  close(err_fd);
  usleep(300 * 1000);
  // While it waits, the screen already shows what the run has said.
  EXPECT_EQ(board.Read(err_path), kBanner);
  kill(pid, SIGINT);
  EXPECT_EQ(WaitForExit(pid), 255);
  EXPECT_FALSE(board.Exists(kListFile));
  close(lock);
}

TEST(UpdaterStreams, AClosedPipeOnStandardOutputDoesNotEndTheRun) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.WriteConfig({"C:\\NODE1", "10", "100", "NAME", "C:\\FD", "", "C:\\BULL\\LAST.ANS"});
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);  // nobody reads the plain bulletin
  const pid_t pid = StartUpdater(board, config, fds[1], -1);
  close(fds[1]);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_EQ(board.Read(kLastCallFile).value_or("").size(), 224u);
}

TEST(UpdaterStreams, ClosedStandardDescriptorsAreNotHandedToBoardFiles) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineDescriptorsSkipReason;
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  board.WriteConfig({"C:\\NODE1", "10", "100", "NAME", "C:\\FD", "", "C:\\BULL\\LAST.ANS"});
  EXPECT_EQ(WaitForExit(StartUpdater(board, config, -1, -1)), 0);
  EXPECT_EQ(board.Read("C:\\TRIBBS\\MWORK\\CALDEX.LCK"), "");
  const std::string ansi = board.Read("C:\\BULL\\LAST.ANS").value();
  EXPECT_EQ(ansi.find("@MOREOFF@"), ansi.rfind("@MOREOFF@"));  // the ANSI bulletin alone
  EXPECT_EQ(board.Read(kLastCallFile).value_or("").size(), 224u);
}

TEST(UpdaterArguments, BlanksAndControlBytesAroundTheArgumentAreDropped) {
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  // A batch file with DOS line ends leaves a CR on its last word.
  RunResult run = board.Run({"C:\\NODE1\\CALDEX.CFG\r"});
  EXPECT_EQ(run.err, kBanner + kLastCallMissing);
  run = board.Run({" \t\r"});
  EXPECT_EQ(run.err, kBanner + "File Error: NO CONFIG FILE SPECIFIED!\n");
}

// A second name planted beside a board file (with fs.protected_hardlinks
// off, of any file its planter can see) must not let a run change the file
// behind it. The list is replaced by rename, which leaves the other name's
// file alone; LASTCALL.FD and the bulletins, rewritten in place, are left
// as they are with one line each, and the rest of the run goes on.
TEST(UpdaterHardLinks, AFileWithOtherNamesIsNeverWrittenInPlace) {
  struct Case {
    std::string file;
    bool said;  // the run says it left the file alone
  };
  const std::vector<Case> cases = {
      {kListFile, false},
      {kLastCallFile, true},
      {"C:\\BULL\\LAST.TXT", true},
      {"C:\\BULL\\LAST.ANS", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempBoard board;
    const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
    const std::string before = c.file == kListFile
                                   ? ListRecord(1, "OLD", "CITY", 0, "10:00", "10:30")
                                   : std::string(224, '\x33');
    board.Write(c.file, before);
    const std::string secret = board.root() + "/private.txt";
    ASSERT_EQ(link(board.Host(c.file).c_str(), secret.c_str()), 0);
    const RunResult run = board.Run({config});
    EXPECT_EQ(board.Read(secret), before);
    const std::string line = "Hard link " + c.file + " not written: the file has other names.\n";
    EXPECT_EQ(run.err.find(line) != std::string::npos, c.said) << run.err;
    // The run went on: the list holds the caller and LASTCALL.FD is whole.
    EXPECT_NE(board.Read(kListFile).value_or("").find("JOHN DOE"), std::string::npos);
    if (c.file != kLastCallFile) {
      EXPECT_EQ(board.Read(kLastCallFile).value_or("").size(), 224u);
    }
  }
}

TEST(UpdaterCallerList, AListOfAnotherNodesUserKeepsItsOwnerAndGroup) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  // Nodes that run as users of their own, sharing a group: a save by one
  // must leave the list writable for the others.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the updater as two users";
  if (system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "needs setpriv";
  TempBoard board;
  const std::string config = board.PrepareCaller(Caller("JOHN DOE"));
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
  }
  chmod(board.root().c_str(), 0777);
  const std::string list = board.Host(kListFile);
  board.Write(kListFile, ListRecord(1, "OLD", "CITY", 0, "10:00", "10:30"));
  ASSERT_EQ(chown(list.c_str(), 1001, 2000), 0);
  ASSERT_EQ(chmod(list.c_str(), 0664), 0);
  const RunResult run = RunCommand({"/usr/bin/setpriv", "--reuid=1002", "--regid=1002",
                                    "--groups=2000", CALDEX_UPDATER_BINARY, config},
                                   board.RunEnvironment(), board.root());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(ListNames(board), (std::vector<std::string>{"OLD", "JOHN DOE"}));
  struct stat info;
  ASSERT_EQ(stat(list.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 1001u);
  EXPECT_EQ(info.st_gid, 2000u);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
}

}  // namespace
}  // namespace caldex::testing
