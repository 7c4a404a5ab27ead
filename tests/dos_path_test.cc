#include "common/dos_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/file_ops.h"

namespace caldex {
namespace {
namespace fs = std::filesystem;

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/caldex-dospath-XXXXXX";
    root_ = mkdtemp(pattern);
    drive_ = root_ + "/c";
    fs::create_directories(drive_);
    setenv("CALDEX_DRIVE_C", drive_.c_str(), 1);
    unsetenv("CALDEX_DRIVE_D");
    old_cwd_ = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(root_);
  }
  void Touch(const std::string& relative) {
    fs::create_directories(fs::path(drive_ + "/" + relative).parent_path());
    std::ofstream(drive_ + "/" + relative) << relative;
  }
  std::string Mapped(const std::string& dos, MapResult expected = MapResult::kMapped) {
    MappedPath mapped;
    EXPECT_EQ(MapDosPath(dos, &mapped), expected) << dos;
    return std::string(mapped.host.view());
  }
  std::string Opened(const std::string& dos, int flags = O_RDONLY) {
    ResolvedPath resolved;
    const int fd = OpenBoardFile(dos, flags, 0644, &resolved);
    if (fd < 0) return "";
    close(fd);
    return std::string(resolved.host.view());
  }
  std::string Display(const std::string& path) {
    char out[200];
    return std::string(out, ExpandPathForDisplay(path, out, sizeof(out)));
  }

  std::string root_;
  std::string drive_;
  fs::path old_cwd_;
};

TEST_F(DosPathTest, MapsTheTextBelowTheDriveRoot) {
  const struct {
    const char* dos;
    std::string host;  // below the drive's directory
  } cases[] = {
      {"C:\\TRIBBS\\MWORK\\USERS.DAT", "/TRIBBS/MWORK/USERS.DAT"},
      {"C:/TRIBBS/MWORK", "/TRIBBS/MWORK"},
      {"c:\\a\\.\\b\\\\c\\", "/a/b/c"},
      {"C:\\A\\..\\B", "/B"},
      {"C:\\..\\..\\ETC\\PASSWD", "/ETC/PASSWD"},
      {"C:\\A\\..\\..\\..\\B", "/B"},
      {"C:\\", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Mapped(c.dos), drive_ + c.host) << c.dos;
  EXPECT_EQ(Mapped("/etc/hosts", MapResult::kHost), "/etc/hosts");
}

TEST_F(DosPathTest, CutsTheDosTextToSeventyNineCharacters) {
  const std::string dos = "C:\\" + std::string(100, 'x');
  EXPECT_EQ(Mapped(dos), drive_ + "/" + std::string(76, 'x'));
  // Host paths are used whole.
  const std::string host = "/" + std::string(100, 'y');
  EXPECT_EQ(Mapped(host, MapResult::kHost), host);
}

TEST_F(DosPathTest, AnUnmappedDriveGivesItsLetterForTheFileErrorLine) {
  MappedPath mapped;
  EXPECT_EQ(MapDosPath("D:\\FD\\LASTCALL.FD", &mapped), MapResult::kUnmappedDrive);
  EXPECT_EQ(UnmappedDriveLine(mapped.unmapped_drive).view(),
            "Drive D: is not mapped: set CALDEX_DRIVE_D to its host directory.");
  ResolvedPath resolved;
  EXPECT_LT(OpenBoardFile("D:\\X", O_RDONLY, 0, &resolved), 0);
  EXPECT_EQ(resolved.unmapped_drive, 'D');
}

TEST_F(DosPathTest, FindsNamesInAnyLetterCaseExactMatchFirst) {
  Touch("tribbs/mwork/users.dat");
  Touch("node1/TRIBBS.SYS");
  Touch("node1/tribbs.sys");
  EXPECT_EQ(Opened("C:\\TRIBBS\\MWORK\\USERS.DAT"), drive_ + "/tribbs/mwork/users.dat");
  EXPECT_EQ(Opened("C:\\NODE1\\tribbs.sys"), drive_ + "/node1/tribbs.sys");
  EXPECT_EQ(Opened("C:\\NODE1\\TRIBBS.SYS"), drive_ + "/node1/TRIBBS.SYS");
  // Of two other spellings the bytewise smallest wins, whatever the listing order.
  EXPECT_EQ(Opened("C:\\NODE1\\Tribbs.Sys"), drive_ + "/node1/TRIBBS.SYS");
  EXPECT_EQ(Opened("C:\\TRIBBS\\MWORK\\NOSUCH.DAT"), "");
}

TEST_F(DosPathTest, CreatesFilesWithTheDosSpellingButNeverDirectories) {
  Touch("tribbs/mwork/users.dat");
  EXPECT_EQ(Opened("C:\\TRIBBS\\MWORK\\CALDEX.DAT", O_RDWR | O_CREAT),
            drive_ + "/tribbs/mwork/CALDEX.DAT");
  // An existing name of another letter case is opened, not created again.
  Touch("tribbs/mwork/lastcall.fd");
  EXPECT_EQ(Opened("C:\\TRIBBS\\MWORK\\LASTCALL.FD", O_RDWR | O_CREAT),
            drive_ + "/tribbs/mwork/lastcall.fd");
  EXPECT_FALSE(fs::exists(drive_ + "/tribbs/mwork/LASTCALL.FD"));

  EXPECT_EQ(Opened("C:\\NEWDIR\\FILE.DAT", O_RDWR | O_CREAT), "");
  EXPECT_FALSE(fs::exists(drive_ + "/NEWDIR"));
  EXPECT_FALSE(fs::exists(drive_ + "/newdir"));
}

TEST_F(DosPathTest, DotDotCannotReachOutsideTheDrive) {
  std::ofstream(root_ + "/SECRET.TXT") << "outside";
  EXPECT_EQ(Opened("C:\\..\\SECRET.TXT"), "");
  EXPECT_EQ(Opened("C:\\..\\OUT.TXT", O_WRONLY | O_CREAT), drive_ + "/OUT.TXT");
  EXPECT_FALSE(fs::exists(root_ + "/OUT.TXT"));
}

TEST_F(DosPathTest, RelativePathsUnderAMappedDriveAreDosPaths) {
  Touch("node1/caldex.cfg");
  fs::current_path(drive_ + "/node1");
  EXPECT_EQ(Opened("CALDEX.CFG"), drive_ + "/node1/caldex.cfg");
  EXPECT_EQ(Mapped("..\\..\\..\\X"), drive_ + "/X");
  EXPECT_EQ(Mapped("\\X"), drive_ + "/X");
  EXPECT_EQ(Mapped("C:X"), drive_ + "/node1/X");
  EXPECT_EQ(Display("caldex.cfg"), "C:\\NODE1\\CALDEX.CFG");
  EXPECT_EQ(Display("..\\other\\..\\x.cfg"), "C:\\X.CFG");
}

TEST_F(DosPathTest, RelativePathsElsewhereAreHostPaths) {
  fs::create_directories(root_ + "/outside/sub");
  fs::current_path(root_ + "/outside");
  EXPECT_EQ(Mapped("sub\\node.cfg", MapResult::kHost), "sub/node.cfg");
  std::string upper_root = root_;
  for (char& c : upper_root) c = static_cast<char>(toupper(c));
  EXPECT_EQ(Display("sub/../node.cfg"), upper_root + "/OUTSIDE/NODE.CFG");
  EXPECT_EQ(Display("/a/./b/../c.cfg"), "/A/C.CFG");
  EXPECT_EQ(Display("c:\\bbs\\node1.cfg"), "C:\\BBS\\NODE1.CFG");
  // A root-relative path takes drive C when the working directory is on no drive.
  EXPECT_EQ(Mapped("\\BBS\\X.CFG"), drive_ + "/BBS/X.CFG");
}

// The watcher names a CALDEX.RUN's DOS directory by the watched host
// directory: the deepest mapped drive holding it.
TEST_F(DosPathTest, AHostDirectoryUnderAMappedDriveHasItsDosPath) {
  setenv("CALDEX_DRIVE_D", (drive_ + "/NODES/").c_str(), 1);
  const struct {
    std::string host;
    std::string dos;  // empty: under no mapped drive
  } cases[] = {
      {drive_, "C:\\"},
      {drive_ + "/TRIBBS/Node1", "C:\\TRIBBS\\Node1"},
      {drive_ + "//TRIBBS/./NODE1/", "C:\\TRIBBS\\NODE1"},
      {drive_ + "/NODES/NODE2", "D:\\NODE2"},
      {drive_ + "x/NODE1", ""},
      {root_, ""},
      {"/", ""},
  };
  for (const auto& c : cases) {
    char out[80];
    EXPECT_EQ(std::string(out, DosPathOfHost(c.host, out, sizeof(out))), c.dos) << c.host;
  }
  char small[3];
  EXPECT_EQ(DosPathOfHost(drive_ + "/TRIBBS", small, sizeof(small)), 0u);
}

// A run of the watcher maps only DOS paths on mapped drives, names without
// a drive or a root against the call's DOS directory; the board's own run
// maps as before once the scope ends.
TEST_F(DosPathTest, ARunConfinedToTheDrivesTakesNamesAgainstItsDosDirectory) {
  setenv("CALDEX_DRIVE_E", (root_ + "/e").c_str(), 1);
  fs::current_path(root_);
  {
    const ConfinedToDrives confined("C:\\TRIBBS");
    EXPECT_EQ(Mapped("NODE1.CFG"), drive_ + "/TRIBBS/NODE1.CFG");
    EXPECT_EQ(Mapped("C:BLT\\X.TXT"), drive_ + "/TRIBBS/BLT/X.TXT");
    EXPECT_EQ(Mapped("..\\..\\X.TXT"), drive_ + "/X.TXT");
    EXPECT_EQ(Mapped("\\X.TXT"), drive_ + "/X.TXT");
    EXPECT_EQ(Mapped("E:X.TXT"), root_ + "/e/X.TXT");
    Mapped("/etc/passwd", MapResult::kOutsideDrives);
    Mapped("D:\\X.TXT", MapResult::kUnmappedDrive);
    ResolvedPath resolved;
    EXPECT_LT(OpenBoardFile("/etc/passwd", O_RDONLY, 0, &resolved), 0);
    EXPECT_EQ(OpenFailureLine("/etc/passwd", resolved).view(),
              "Host path /etc/passwd not used: a run of caldex-watch stays on the DOS drives.");
    char shown[80];
    EXPECT_EQ(std::string(shown, ExpandPathForDisplay("cfg\\n1.cfg", shown, sizeof(shown))),
              "C:\\TRIBBS\\CFG\\N1.CFG");
  }
  EXPECT_EQ(Mapped("/etc/passwd", MapResult::kHost), "/etc/passwd");
  EXPECT_EQ(Mapped("NODE1.CFG", MapResult::kHost), "NODE1.CFG");
  unsetenv("CALDEX_DRIVE_E");
}

}  // namespace
}  // namespace caldex
