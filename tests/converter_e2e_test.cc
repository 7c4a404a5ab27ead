// Runs the built caldex-convert on temporary board trees.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

constexpr char kList[] = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
constexpr char kTemp[] = "C:\\TRIBBS\\MWORK\\CALDEX.$$$";

const std::string kBanner =
    "Caldex v1.x to v2.00 Data File Conversion Utility\n"
    "A last ten callers bulletin for TriBBS\n";
const std::string kAlreadyConverted = kBanner + "\nNo Processing Necessary!!\n";
const std::string kCorrupt = kBanner + "DATA FILE IS CORRUPT....DELETING\n";
const std::string kComplete = kBanner + "\nProcess Complete!\n";
const std::string kUnableToCreate = kBanner + "Unable to Create CALDEX.DAT!\n";
const std::string kNotFound =
    kBanner + "File Error: NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED.\n";

std::string CallerName(int i) {
  return "CALLER " + std::to_string(i);
}
std::string CityName(int i) {
  return "CITY " + std::to_string(i);
}
uint16_t Rate(int i) {
  return static_cast<uint16_t>(300 * i);
}

// `count` records of the 1.x form: the current record without its times.
std::string OldRecords(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    bytes += OldListRecord(static_cast<uint8_t>(i), CallerName(i), CityName(i), Rate(i));
  }
  return bytes;
}

// What OldRecords(count) becomes.
std::string ConvertedRecords(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    bytes +=
        ListRecord(static_cast<uint8_t>(i), CallerName(i), CityName(i), Rate(i), "00:00", "00:00");
  }
  return bytes;
}

// Records of the current form, as the updater writes them.
std::string NewRecords(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    bytes +=
        ListRecord(static_cast<uint8_t>(i), CallerName(i), CityName(i), Rate(i), "10:00", "10:30");
  }
  return bytes;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The nodes' lock file stays, as it does after every updater run.
      if (name != "." && name != ".." && name != "CALDEX.LCK") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

enum class Expect { kUnchanged, kDeleted, kConverted };

struct LengthCase {
  size_t length;
  bool new_form;  // the bytes are current records rather than old ones
  Expect result;
};

// Writes a file of each length, runs the converter once, and checks the
// screen, the file and that nothing else was left in the directory.
void CheckLengths(const std::vector<LengthCase>& cases) {
  TempBoard board;
  const std::string mwork = board.Host("C:\\TRIBBS\\MWORK");
  for (const LengthCase& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    const int whole_old = static_cast<int>(c.length / 67);
    const std::string source =
        c.new_form ? NewRecords(static_cast<int>(c.length / 79) + 1) : OldRecords(whole_old + 1);
    const std::string before = source.substr(0, c.length);
    ASSERT_EQ(before.size(), c.length);
    board.Write(kList, before);

    const RunResult run = board.RunConverter();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    switch (c.result) {
      case Expect::kUnchanged: {
        const bool first_test = c.length % 79 == 0 && whole_old <= 10;
        EXPECT_EQ(run.err, first_test ? kAlreadyConverted : kComplete);
        EXPECT_EQ(board.Read(kList), before);
        break;
      }
      case Expect::kDeleted:
        EXPECT_EQ(run.err, kCorrupt);
        EXPECT_FALSE(board.Exists(kList));
        break;
      case Expect::kConverted:
        EXPECT_EQ(run.err, kComplete);
        EXPECT_EQ(board.Read(kList), ConvertedRecords(whole_old));
        break;
    }
    const std::vector<std::string> left = FilesIn(mwork);
    EXPECT_EQ(left, c.result == Expect::kDeleted ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"CALDEX.DAT"});
  }
}

TEST(ConverterLengths, WholeRecordsOfEitherForm) {
  std::vector<LengthCase> cases = {{0, false, Expect::kUnchanged}};
  for (size_t k = 1; k <= 10; ++k) cases.push_back({67 * k, false, Expect::kConverted});
  for (size_t k = 1; k <= 9; ++k) cases.push_back({79 * k, true, Expect::kUnchanged});
  // Ten current records look like eleven old ones: left alone.
  cases.push_back({790, true, Expect::kUnchanged});
  CheckLengths(cases);
}

TEST(ConverterLengths, ShortAndOverlongSingleRecordsAreDeleted) {
  std::vector<LengthCase> cases;
  for (size_t length = 1; length <= 66; ++length)
    cases.push_back({length, false, Expect::kDeleted});
  for (size_t length = 80; length <= 133; ++length) {
    cases.push_back({length, false, Expect::kDeleted});
  }
  // The ends of the other corrupt ranges.
  for (size_t length : {159, 200, 238, 267, 317, 334, 396, 401}) {
    cases.push_back({length, false, Expect::kDeleted});
  }
  CheckLengths(cases);
}

TEST(ConverterLengths, BytesAfterTheLastWholeOldRecordAreDropped) {
  std::vector<LengthCase> cases;
  for (size_t length = 68; length <= 78; ++length) {
    cases.push_back({length, false, Expect::kConverted});
  }
  for (size_t length : {134, 157, 201, 236, 268, 315, 402, 473, 712}) {
    cases.push_back({length, false, Expect::kConverted});
  }
  cases.push_back({10 * 67 + 66, false, Expect::kConverted});  // 736 bytes, ten records
  CheckLengths(cases);
}

TEST(ConverterLengths, LongFilesAreLeftAlone) {
  CheckLengths({{737, false, Expect::kUnchanged},
                {738, false, Expect::kUnchanged},
                {1000, false, Expect::kUnchanged},
                {79 * 20, true, Expect::kUnchanged},
                {17152, false, Expect::kUnchanged},
                // Lengths a 16-bit length would have wrapped into "corrupt".
                {20000, false, Expect::kUnchanged},
                {40000, false, Expect::kUnchanged}});
}

TEST(Converter, ThreeOldRecordsBecomeThreeNewOnes) {
  TempBoard board;
  std::string old = OldRecords(3);
  // Stale bytes after the first name are not carried into the new record.
  old[1 + 1 + 8] = 'x';
  board.Write(kList, old);
  const RunResult run = board.RunConverter();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, kComplete);
  const std::string converted = board.Read(kList).value_or("");
  ASSERT_EQ(converted.size(), 237u);

  std::string first(79, '\0');
  first[0] = 1;
  first.replace(1, 9,
                "\x08"
                "CALLER 1");
  first.replace(33, 7,
                "\x06"
                "CITY 1");
  first[65] = 0x2C;  // 300, low byte first
  first[66] = 0x01;
  first.replace(67, 12,
                "\x05"
                "00:00"
                "\x05"
                "00:00");
  EXPECT_EQ(converted.substr(0, 79), first);
  EXPECT_EQ(converted, ConvertedRecords(3));
  for (size_t offset = 67; offset < converted.size(); offset += 79) {
    EXPECT_EQ(converted.substr(offset, 12),
              "\x05"
              "00:00"
              "\x05"
              "00:00")
        << offset;
  }
}

TEST(Converter, SecondRunChangesNothing) {
  for (int count = 0; count <= 10; ++count) {
    SCOPED_TRACE("records " + std::to_string(count));
    TempBoard board;
    board.Write(kList, OldRecords(count));
    const RunResult first = board.RunConverter();
    EXPECT_EQ(first.err, count == 0 ? kAlreadyConverted : kComplete);
    const std::string converted = board.Read(kList).value_or("missing");
    EXPECT_EQ(converted, ConvertedRecords(count));

    const RunResult second = board.RunConverter();
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.err, count < 10 ? kAlreadyConverted : kComplete);
    EXPECT_EQ(board.Read(kList), converted);
  }
}

// A corrupt list reached through the converter's own link: the name
// CALDEX.DAT is deleted, which is the link, and the file it led to stays.
TEST(Converter, ACorruptListBehindALinkLosesTheLinkNotTheFile) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineFileLinksSkipReason;
  TempBoard board;
  board.Write("C:\\REAL.DAT", std::string(100, 'x'));
  ASSERT_EQ(symlink("../../REAL.DAT", board.Host(kList).c_str()), 0);
  const RunResult run = board.RunConverter();
  EXPECT_EQ(run.err, kCorrupt);
  EXPECT_EQ(board.Read("C:\\REAL.DAT"), std::string(100, 'x'));
  struct stat info;
  EXPECT_NE(lstat(board.Host(kList).c_str(), &info), 0) << "the link is still there";
}

TEST(Converter, MissingFileWritesNothing) {
  TempBoard board;
  const RunResult run = board.RunConverter();
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, kNotFound);
  EXPECT_TRUE(FilesIn(board.Host("C:\\TRIBBS\\MWORK")).empty());
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));

  // With drive C unmapped the line says what to set. (On Windows the drive
  // without its variable is the system's drive C.)
  if (ProgramsUnderWine()) return;
  const RunResult unmapped = board.RunConverter({{"CALDEX_DRIVE_C", ""}});
  EXPECT_EQ(unmapped.exit_code, 0);
  EXPECT_EQ(unmapped.err,
            kNotFound + "Drive C: is not mapped: set CALDEX_DRIVE_C to its host directory.\n");
}

TEST(Converter, NameInAnotherLetterCaseIsConvertedInPlace) {
  TempBoard board;
  const std::string lower = board.Host("C:\\TRIBBS\\MWORK") + "/caldex.dat";
  board.Write(lower, OldRecords(2));
  const RunResult run = board.RunConverter();
  EXPECT_EQ(run.err, kComplete);
  EXPECT_EQ(board.Read(lower), ConvertedRecords(2));
  EXPECT_EQ(FilesIn(board.Host("C:\\TRIBBS\\MWORK")), std::vector<std::string>{"caldex.dat"});
}

TEST(Converter, KeepsThePermissionBits) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineModesSkipReason;
  TempBoard board;
  board.Write(kList, OldRecords(2));
  ASSERT_EQ(chmod(board.Host(kList).c_str(), 0640), 0);
  EXPECT_EQ(board.RunConverter().err, kComplete);
  struct stat info;
  ASSERT_EQ(stat(board.Host(kList).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(Converter, FailedReplacementLeavesTheOldList) {
  // A directory where the temporary file belongs stops the conversion, and
  // so does a file there while the converter runs without the lock: a
  // running updater may be writing it.
  for (const bool temp_is_directory : {true, false}) {
    SCOPED_TRACE(temp_is_directory ? "directory" : "file");
    TempBoard board;
    const std::string old = OldRecords(3);
    board.Write(kList, old);
    if (temp_is_directory) {
      ASSERT_EQ(mkdir(board.Host(kTemp).c_str(), 0755), 0);
    } else {
      board.Write(kTemp, "partial");
    }
    const RunResult run = board.RunConverter({{"CALDEX_LOCK_TIMEOUT", "off"}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, kUnableToCreate);
    EXPECT_EQ(board.Read(kList), old);
    if (!temp_is_directory) {
      EXPECT_EQ(board.Read(kTemp), "partial");
    }
  }
}

TEST(Converter, UnderTheLockATemporaryFileLeftByAKilledRunMakesWayForANewOne) {
  TempBoard board;
  board.Write(kList, OldRecords(3));
  board.Write(kTemp, "left by a killed run");
  EXPECT_EQ(board.RunConverter().err, kComplete);
  EXPECT_EQ(board.Read(kList)->size(), 3u * 79u);
  EXPECT_FALSE(board.Exists(kTemp));
}

TEST(Converter, WaitsForANodeHoldingTheLock) {
  TempBoard board;
  board.Write(kList, OldRecords(3));
  const int lock =
      open(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_TRUE(HoldLock(lock, true));
  const RunResult run = board.RunConverter({{"CALDEX_LOCK_TIMEOUT", "0.2"}});
  close(lock);
  EXPECT_EQ(run.err,
            "Caldex v1.x to v2.00 Data File Conversion Utility\n"
            "A last ten callers bulletin for TriBBS\n"
            "Caller list locked by another node, going on without the lock...\n"
            "\nProcess Complete!\n");
  EXPECT_EQ(board.Read(kList)->size(), 3u * 79u);
}

TEST(Converter, PermissionFailures) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  // Root may write where permissions forbid it: as root, the converter runs
  // as another user, who owns the board.
  if (geteuid() == 0 && !CanSwitchUsers()) GTEST_SKIP() << "root, and no setpriv to run as another";
  TempBoard board;
  const std::string old = OldRecords(3);
  board.Write(kList, old);
  const std::string mwork = board.Host("C:\\TRIBBS\\MWORK");
  // The nodes' runs have made the lock file long since.
  board.Write("C:\\TRIBBS\\MWORK\\CALDEX.LCK", "");
  std::vector<std::string> as_user;
  if (geteuid() == 0) {
    constexpr uid_t kBoardUser = 65534;
    as_user = AsUser(kBoardUser, kBoardUser);
    chmod(board.root().c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board.drive_c())) {
      ASSERT_EQ(lchown(entry.path().c_str(), kBoardUser, kBoardUser), 0) << entry.path();
    }
  }
  const auto convert = [&] { return board.RunConverterAs(as_user).err; };

  // A directory that refuses new files: the temporary file cannot be made.
  ASSERT_EQ(chmod(mwork.c_str(), 0555), 0);
  EXPECT_EQ(convert(), kUnableToCreate);
  EXPECT_EQ(board.Read(kList), old);
  ASSERT_EQ(chmod(mwork.c_str(), 0755), 0);

  // A list that does not allow writing counts as not found.
  ASSERT_EQ(chmod(board.Host(kList).c_str(), 0444), 0);
  EXPECT_EQ(convert(), kNotFound);
  EXPECT_EQ(board.Read(kList), old);
}

TEST(Converter, UpdaterCarriesOnWithTheConvertedList) {
  TempBoard board;
  DropFile drop;
  const std::string config = board.PrepareCaller(drop);
  board.Write(kList, OldRecords(3));
  ASSERT_EQ(board.RunConverter().err, kComplete);

  const RunResult run = board.Run({config});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err.find("CALDEX.DAT"), std::string::npos) << run.err;
  const std::string list = board.Read(kList).value_or("");
  ASSERT_EQ(list.size(), 4 * 79u);
  EXPECT_EQ(list.substr(0, 3 * 79), ConvertedRecords(3));
  // The caller's record: logon time from USERS.DAT record 1, logoff the clock.
  EXPECT_EQ(list.substr(3 * 79, 73),
            ListRecord(1, "JOHN DOE", "SPRINGFIELD, IL", 2400, "01:07", "").substr(0, 73));
  const std::string bulletin = board.Read("C:\\BULL\\LAST.TXT").value_or("");
  for (const char* name : {"CALLER 1", "CALLER 3", "JOHN DOE"}) {
    EXPECT_NE(bulletin.find(name), std::string::npos) << name;
  }
}

// The console's output as a list of pieces: escape sequences, bells, line
// ends and runs of text. Colour changes that follow each other with nothing
// written in between count as the last of them, the colour the text gets.
std::vector<std::string> Pieces(const std::string& out) {
  std::vector<std::string> pieces;
  auto is_colour = [](const std::string& s) {
    return s.size() > 2 && s[0] == '\x1b' && s.back() == 'm';
  };
  size_t i = 0;
  while (i < out.size()) {
    std::string piece;
    if (out[i] == '\x1b') {
      size_t end = i + 1;
      while (end < out.size() && !isalpha(static_cast<unsigned char>(out[end]))) ++end;
      piece = out.substr(i, end + 1 - i);
      i = end + 1;
    } else if (out[i] == '\a' || out[i] == '\n') {
      piece = out.substr(i++, 1);
    } else {
      const size_t end = out.find_first_of("\x1b\a\n", i);
      piece = out.substr(i, end == std::string::npos ? std::string::npos : end - i);
      i = end == std::string::npos ? out.size() : end;
    }
    if (is_colour(piece) && !pieces.empty() && is_colour(pieces.back())) {
      pieces.back() = piece;
    } else {
      pieces.push_back(piece);
    }
  }
  return pieces;
}

TEST(Converter, ColoursAndBellsOnATerminal) {
  const std::string yellow = "\x1b[0;93;40m";
  const std::string light_red = "\x1b[0;91;40m";
  const std::string grey = "\x1b[0;37;40m";
  const std::string reset = "\x1b[0m";
  const std::vector<std::string> banner = {yellow,
                                           "Caldex v1.x to v2.00 Data File Conversion Utility",
                                           "\n", "A last ten callers bulletin for TriBBS", "\n"};
  TempBoard board;
  board.Write(kList, std::string(100, 'x'));
  std::vector<std::string> corrupt = banner;
  corrupt.insert(corrupt.end(), {light_red, "\a", "\a", "\a", "DATA FILE IS CORRUPT....DELETING",
                                 grey, "\n", reset});
  EXPECT_EQ(Pieces(board.RunConverter({{"CLICOLOR_FORCE", "1"}}).err), corrupt);
  EXPECT_FALSE(board.Exists(kList));

  // The missing file's line stays in the banner's yellow.
  std::vector<std::string> missing = banner;
  missing.insert(missing.end(), {"File Error: NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED.", "\n",
                                 "\x1b[K", reset});
  EXPECT_EQ(Pieces(board.RunConverter({{"CLICOLOR_FORCE", "1"}}).err), missing);
}

}  // namespace
}  // namespace caldex::testing
