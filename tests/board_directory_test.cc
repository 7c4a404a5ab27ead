// A board directory opened once under the link rule: how each name is
// opened, renamed, removed and looked at, never through a link at the name,
// and always in the directory that was opened, whatever its path leads to
// afterwards.
#include "common/board_directory.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

class BoardDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(board_.Host("C:\\DOOR").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(board_.Host("C:\\ELSE").c_str(), 0755), 0);
    board_.Write("C:\\DOOR\\TAKEN", "taken");
    board_.Write("C:\\ELSE\\AIM", "elsewhere");
    // A link of the running user's own, which the link rule would follow
    // on the way to a file: at a name in the directory it is never followed.
    ASSERT_EQ(symlink(board_.Host("C:\\ELSE\\AIM").c_str(), Node("LINK").c_str()), 0);
    ASSERT_EQ(symlink(board_.Host("C:\\ELSE\\MADE").c_str(), Node("DANGLING").c_str()), 0);
    ResolvedPath resolved;
    ASSERT_TRUE(directory_.Open("C:\\DOOR", &resolved));
  }
  std::string Node(const std::string& name) const { return board_.Host("C:\\DOOR\\" + name); }

  MappedBoard board_;
  BoardDirectory directory_;
};

TEST_F(BoardDirectoryTest, EachOpenOfANameRefusesALinkAndCreatesOnlyANewFile) {
  struct Case {
    const char* name;
    NameOpen how;
    int error;  // 0: it opens
  };
  const Case cases[] = {
      {"TAKEN", NameOpen::kRead, 0},
      {"TAKEN", NameOpen::kWriteExisting, 0},
      {"TAKEN", NameOpen::kCreateNew, EEXIST},
      {"LINK", NameOpen::kRead, ELOOP},
      {"LINK", NameOpen::kWriteExisting, ELOOP},
      {"LINK", NameOpen::kCreateNew, EEXIST},
      {"LINK", NameOpen::kOwnFile, ELOOP},
      {"DANGLING", NameOpen::kCreateNew, EEXIST},
      {"DANGLING", NameOpen::kOwnFile, ELOOP},
      {"MISSING", NameOpen::kRead, ENOENT},
      {"MISSING", NameOpen::kWriteExisting, ENOENT},
      {"FRESH", NameOpen::kCreateNew, 0},
  };
  for (const Case& c : cases) {
    errno = 0;
    const BoardFile file = directory_.OpenName(c.name, c.how);
    EXPECT_EQ(file.is_open(), c.error == 0) << c.name << " " << static_cast<int>(c.how);
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error) << c.name << " " << static_cast<int>(c.how);
    }
  }
  // Nothing was made where a link leads, nor written there.
  EXPECT_FALSE(board_.Exists("C:\\ELSE\\MADE"));
  EXPECT_EQ(board_.Read("C:\\ELSE\\AIM"), "elsewhere");
  EXPECT_EQ(board_.Read("C:\\DOOR\\TAKEN"), "taken");
  // A new file is the running user's alone.
  struct stat info;
  ASSERT_EQ(lstat(Node("FRESH").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
}

TEST_F(BoardDirectoryTest, ARenameWithoutReplacingLeavesATargetThatIsThere) {
  board_.Write("C:\\DOOR\\REQUEST", "request");
  errno = 0;
  EXPECT_FALSE(directory_.RenameNoReplace("REQUEST", "TAKEN"));
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  EXPECT_FALSE(directory_.RenameNoReplace("REQUEST", "DANGLING"));  // a link is a name too
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(board_.Read("C:\\DOOR\\REQUEST"), "request");
  EXPECT_EQ(board_.Read("C:\\DOOR\\TAKEN"), "taken");

  EXPECT_TRUE(directory_.RenameNoReplace("REQUEST", "CLAIMED"));
  EXPECT_EQ(board_.Read("C:\\DOOR\\CLAIMED"), "request");
  // The second of two claims of one name finds it gone.
  errno = 0;
  EXPECT_FALSE(directory_.RenameNoReplace("REQUEST", "CLAIMED.2"));
  EXPECT_EQ(errno, ENOENT);

  // A rename over does replace, a link at the target included, never the
  // file the link led to.
  EXPECT_TRUE(directory_.Rename("CLAIMED", "LINK"));
  EXPECT_EQ(board_.Read("C:\\DOOR\\LINK"), "request");
  EXPECT_EQ(board_.Read("C:\\ELSE\\AIM"), "elsewhere");
  struct stat info;
  ASSERT_EQ(lstat(Node("LINK").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(BoardDirectoryTest, ANamesStatusAndRemovalAreTheLinksOwn) {
  FileStatus link;
  ASSERT_TRUE(directory_.NameStatus("LINK", &link));
  EXPECT_EQ(link.kind, FileKind::kLink);
  struct stat aim;
  ASSERT_EQ(stat(board_.Host("C:\\ELSE\\AIM").c_str(), &aim), 0);
  EXPECT_NE(link.identity.inode, static_cast<uint64_t>(aim.st_ino));

  FileStatus taken;
  ASSERT_TRUE(directory_.NameStatus("TAKEN", &taken));
  EXPECT_EQ(taken.kind, FileKind::kRegular);
  EXPECT_EQ(taken.size, 5u);
  struct stat named;
  ASSERT_EQ(lstat(Node("TAKEN").c_str(), &named), 0);
  EXPECT_EQ(taken.identity.inode, static_cast<uint64_t>(named.st_ino));
  EXPECT_EQ(taken.owner, geteuid());

  FileStatus none;
  EXPECT_FALSE(directory_.NameStatus("MISSING", &none));

  EXPECT_TRUE(directory_.Remove("LINK"));
  EXPECT_EQ(board_.Read("C:\\ELSE\\AIM"), "elsewhere");
  errno = 0;
  EXPECT_FALSE(directory_.Remove("LINK"));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(BoardDirectoryTest, ADirectorySwappedForALinkAfterItsOpenChangesNothing) {
  ASSERT_EQ(rename(board_.Host("C:\\DOOR").c_str(), board_.Host("C:\\MOVED").c_str()), 0);
  ASSERT_EQ(symlink(board_.Host("C:\\ELSE").c_str(), board_.Host("C:\\DOOR").c_str()), 0);

  EXPECT_TRUE(directory_.OpenName("NEW", NameOpen::kCreateNew).is_open());
  EXPECT_TRUE(directory_.RenameNoReplace("TAKEN", "CLAIMED"));
  EXPECT_TRUE(directory_.Remove("DANGLING"));
  FileStatus status;
  EXPECT_FALSE(directory_.NameStatus("AIM", &status));
  std::set<std::string> names;
  BoardDirectoryEntries entries(directory_);
  std::string_view name;
  while (entries.Next(&name)) names.emplace(name);
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "NEW", "CLAIMED", "LINK"}));

  EXPECT_TRUE(board_.Exists("C:\\MOVED\\NEW"));
  EXPECT_TRUE(board_.Exists("C:\\MOVED\\CLAIMED"));
  EXPECT_FALSE(board_.Exists("C:\\ELSE\\NEW"));
  EXPECT_FALSE(board_.Exists("C:\\ELSE\\CLAIMED"));
  EXPECT_TRUE(board_.Exists("C:\\ELSE\\AIM"));

  // Opened again by its path, the link of the running user's own is followed
  // to the directory it names, as the link rule follows one.
  ResolvedPath resolved;
  BoardDirectory again;
  ASSERT_TRUE(again.Open("C:\\DOOR", &resolved));
  EXPECT_TRUE(again.NameStatus("AIM", &status));
}

TEST_F(BoardDirectoryTest, OnlyADirectoryOpensAndItsEntriesComeAgainEachTime) {
  ResolvedPath resolved;
  BoardDirectory file;
  errno = 0;
  EXPECT_FALSE(file.Open("C:\\DOOR\\TAKEN", &resolved));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_FALSE(file.is_open());
  BoardDirectory missing;
  EXPECT_FALSE(missing.Open("C:\\NOWHERE", &resolved));
  EXPECT_EQ(LastOpenProblem(), OpenProblem::kMissing);

  // Listed twice through the one descriptor: the second listing starts at
  // the first name again.
  for (int round = 0; round < 2; ++round) {
    std::set<std::string> names;
    BoardDirectoryEntries entries(directory_);
    std::string_view name;
    while (entries.Next(&name)) names.emplace(name);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", "TAKEN", "LINK", "DANGLING"})) << round;
  }
  BoardDirectory closed;
  BoardDirectoryEntries none(closed);
  std::string_view name;
  EXPECT_FALSE(none.Next(&name));
}

}  // namespace
}  // namespace caldex::testing
