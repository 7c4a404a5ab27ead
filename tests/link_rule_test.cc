// The link rule at every component of a path: whose links are followed, how
// a followed link's target is walked, and where a refused one stops the open.
#include "common/link_rule.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/file_ops.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr uid_t kOther = 65534;

// Only the running user's links and root's: a link of whoever owns the
// directory is another user's, since a member of the board's group may
// have made that directory.
TEST(FollowsLink, TheRunningUserOrRootOnly) {
  struct Case {
    uid_t link_owner, user;
    bool followed;
  };
  const std::vector<Case> cases = {
      {1000, 1000, true},   // the running user's own
      {0, 1000, true},      // root's
      {0, 0, true},         // root's, run by root
      {2000, 1000, false},  // another user's (the directory's owner or not)
      {3000, 0, false},     // another user's, even when root runs
      {65534, 1000, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FollowsLink(c.link_owner, c.user), c.followed)
        << c.link_owner << "'s link, run by " << c.user;
  }
}

struct Opened {
  int fd = -1;
  int error = 0;
  bool refused = false;
  std::string contents;
};

Opened OpenForReading(const std::string& path) {
  Opened opened;
  ResolvedPath resolved;
  opened.fd = OpenBoardFile(path, O_RDONLY | kOpenFlags, 0, &resolved);
  opened.error = errno;
  opened.refused = resolved.refused_link;
  if (opened.fd >= 0) {
    char buffer[256];
    const ssize_t got = read(opened.fd, buffer, sizeof(buffer));
    if (got > 0) opened.contents.assign(buffer, static_cast<size_t>(got));
    close(opened.fd);
  }
  return opened;
}

// Links of the running user anywhere in a path are followed: to a
// directory, relative or absolute, chained, with ".." in the target, and
// the DOS names after the link still match in any letter case.
TEST(OpenBoardFile, FollowsTheRunningUsersLinksAtEveryComponent) {
  MappedBoard board;
  const std::string c = board.drive_c();
  fs::create_directories(c + "/REAL/MWORK");
  board.Write(c + "/REAL/MWORK/USERS.DAT", "users");
  fs::remove_all(c + "/TRIBBS");
  ASSERT_EQ(symlink("REAL", (c + "/TRIBBS").c_str()), 0);              // relative
  ASSERT_EQ(symlink((c + "/REAL").c_str(), (c + "/ABS").c_str()), 0);  // absolute
  ASSERT_EQ(symlink("ABS/../TRIBBS", (c + "/CHAIN").c_str()), 0);      // chain with ..
  for (const char* path : {"C:\\TRIBBS\\MWORK\\USERS.DAT", "C:\\tribbs\\mwork\\users.dat",
                           "C:\\ABS\\MWORK\\USERS.DAT", "C:\\CHAIN\\mwork\\USERS.DAT"}) {
    SCOPED_TRACE(path);
    const Opened opened = OpenForReading(path);
    EXPECT_GE(opened.fd, 0) << strerror(opened.error);
    EXPECT_EQ(opened.contents, "users");
  }
}

// Another user's link at any component, in a directory that user does not
// own, stops the open there, whatever lies behind it.
TEST(OpenBoardFile, RefusesAnotherUsersLinkAtAnyComponent) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant links of another user";
  struct Case {
    const char* name;
    std::string link;  // host path below the drive, made a link of another user
    std::string target;
  };
  MappedBoard board;
  const std::string c = board.drive_c();
  fs::create_directories(c + "/REAL/MWORK");
  fs::create_directories(c + "/ELSEWHERE");
  board.Write(c + "/REAL/MWORK/USERS.DAT", "users");
  board.Write(c + "/ELSEWHERE/USERS.DAT", "secret");
  const std::vector<Case> cases = {
      {"the drive's first directory", "/TRIBBS", c + "/REAL"},
      {"a middle directory", "/TRIBBS/MWORK", c + "/ELSEWHERE"},
      {"the file itself", "/TRIBBS/MWORK/USERS.DAT", c + "/ELSEWHERE/USERS.DAT"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(c + "/TRIBBS");
    fs::create_directories(c + "/TRIBBS/MWORK");
    fs::remove_all(c + k.link);
    ASSERT_EQ(symlink(k.target.c_str(), (c + k.link).c_str()), 0);
    ASSERT_EQ(lchown((c + k.link).c_str(), kOther, kOther), 0);
    const Opened opened = OpenForReading("C:\\TRIBBS\\MWORK\\USERS.DAT");
    EXPECT_LT(opened.fd, 0);
    EXPECT_EQ(opened.error, ELOOP);
    EXPECT_TRUE(opened.refused);
    // The same path reached through a link of root's is followed.
    ASSERT_EQ(lchown((c + k.link).c_str(), 0, 0), 0);
    EXPECT_GE(OpenForReading("C:\\TRIBBS\\MWORK\\USERS.DAT").fd, 0);
  }
}

// A file created through a directory link is made where the link leads,
// with the name as spelled; a loop of links ends in ELOOP, not a hang.
TEST(OpenBoardFile, CreatesBehindAFollowedLinkAndStopsAtLoops) {
  MappedBoard board;
  const std::string c = board.drive_c();
  fs::create_directories(c + "/REAL");
  ASSERT_EQ(symlink("REAL", (c + "/BLT").c_str()), 0);
  ResolvedPath resolved;
  const int fd =
      OpenBoardFile("C:\\BLT\\LAST.TXT", O_WRONLY | O_CREAT | kOpenFlags, 0644, &resolved);
  ASSERT_GE(fd, 0) << strerror(errno);
  close(fd);
  EXPECT_TRUE(fs::is_regular_file(c + "/REAL/LAST.TXT"));

  ASSERT_EQ(symlink("LOOP2", (c + "/LOOP1").c_str()), 0);
  ASSERT_EQ(symlink("LOOP1", (c + "/LOOP2").c_str()), 0);
  const Opened looped = OpenForReading("C:\\LOOP1\\X.DAT");
  EXPECT_LT(looped.fd, 0);
  EXPECT_EQ(looped.error, ELOOP);
  EXPECT_FALSE(looped.refused);
}

// The place of a file is its real directory: a replacement there through
// the directory's descriptor lands in it even when the path's link is
// swapped afterwards.
TEST(LocateBoardFile, ThePlaceStaysTheDirectoryThatWasChecked) {
  MappedBoard board;
  const std::string c = board.drive_c();
  fs::create_directories(c + "/REAL");
  fs::create_directories(c + "/OTHER");
  ASSERT_EQ(symlink("REAL", (c + "/BLT").c_str()), 0);
  BoardEntry place;
  ResolvedPath resolved;
  ASSERT_TRUE(LocateBoardFile("C:\\BLT\\last.txt", &place, &resolved));
  EXPECT_STREQ(place.name(), "last.txt");
  fs::remove(c + "/BLT");
  ASSERT_EQ(symlink("OTHER", (c + "/BLT").c_str()), 0);
  const uint8_t data[] = {'n', 'e', 'w'};
  EXPECT_EQ(ReplaceFileContents(place, data, sizeof(data), ReplacedFileAttributes(),
                                Locking::kHoldingLock),
            ReplaceResult::kReplaced);
  EXPECT_EQ(board.Read(c + "/REAL/last.txt"), "new");
  EXPECT_FALSE(fs::exists(c + "/OTHER/last.txt"));
}

// A name that is replaced or deleted is the name in its directory: a link
// of one's own there is read through, but its place is the link's, so the
// replacement takes the link's place and the delete removes the link, and
// the file it led to keeps its contents. A link at the name is not followed
// to find a place, whoever owns it, nor is a dangling one created through.
TEST(LocateBoardFile, ALinkAtTheNameIsTheName) {
  MappedBoard board;
  const std::string c = board.drive_c();
  fs::create_directories(c + "/REAL");
  fs::create_directories(c + "/MWORK");
  board.Write(c + "/REAL/LIST.DAT", "old");
  ASSERT_EQ(symlink("../REAL/LIST.DAT", (c + "/MWORK/CALDEX.DAT").c_str()), 0);
  ASSERT_EQ(symlink("../REAL/NONE.DAT", (c + "/MWORK/NEW.DAT").c_str()), 0);
  const uint8_t data[] = {'n', 'e', 'w'};

  BoardEntry opened_place;
  ResolvedPath resolved;
  const int fd =
      OpenBoardFile("C:\\mwork\\caldex.dat", O_RDONLY | kOpenFlags, 0, &resolved, &opened_place);
  ASSERT_GE(fd, 0) << strerror(errno);
  char buffer[8] = {};
  EXPECT_EQ(read(fd, buffer, sizeof(buffer)), 3);
  close(fd);
  EXPECT_STREQ(buffer, "old");
  EXPECT_STREQ(opened_place.name(), "CALDEX.DAT");
  EXPECT_EQ(ReplaceFileContents(opened_place, data, sizeof(data), ReplacedFileAttributes(),
                                Locking::kHoldingLock),
            ReplaceResult::kReplaced);
  EXPECT_FALSE(fs::is_symlink(c + "/MWORK/CALDEX.DAT"));
  EXPECT_EQ(board.Read(c + "/MWORK/CALDEX.DAT"), "new");
  EXPECT_EQ(board.Read(c + "/REAL/LIST.DAT"), "old");

  BoardEntry dangling;
  ASSERT_TRUE(LocateBoardFile("C:\\MWORK\\NEW.DAT", &dangling, &resolved));
  EXPECT_STREQ(dangling.name(), "NEW.DAT");
  EXPECT_EQ(ReplaceFileContents(dangling, data, sizeof(data), ReplacedFileAttributes(),
                                Locking::kHoldingLock),
            ReplaceResult::kReplaced);
  EXPECT_EQ(board.Read(c + "/MWORK/NEW.DAT"), "new");
  EXPECT_FALSE(fs::exists(c + "/REAL/NONE.DAT"));

  ASSERT_EQ(symlink("../REAL/LIST.DAT", (c + "/MWORK/GONE.DAT").c_str()), 0);
  BoardEntry removed;
  ASSERT_TRUE(LocateBoardFile("C:\\MWORK\\GONE.DAT", &removed, &resolved));
  EXPECT_TRUE(RemoveBoardEntry(removed));
  EXPECT_FALSE(fs::is_symlink(c + "/MWORK/GONE.DAT"));
  EXPECT_EQ(board.Read(c + "/REAL/LIST.DAT"), "old");

  // Another user's link at the name is no way elsewhere either: its place
  // is the name too.
  if (geteuid() != 0) return;
  ASSERT_EQ(symlink("../REAL/LIST.DAT", (c + "/MWORK/THEIRS.DAT").c_str()), 0);
  ASSERT_EQ(lchown((c + "/MWORK/THEIRS.DAT").c_str(), kOther, kOther), 0);
  BoardEntry theirs;
  ASSERT_TRUE(LocateBoardFile("C:\\MWORK\\THEIRS.DAT", &theirs, &resolved));
  EXPECT_STREQ(theirs.name(), "THEIRS.DAT");
  EXPECT_FALSE(resolved.refused_link);
}

}  // namespace
}  // namespace caldex::testing
