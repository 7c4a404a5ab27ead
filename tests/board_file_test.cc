// The handle of an open board file: what each open mode opens or creates,
// reads at and past the end, the rewrite and the cut, and that a handle
// closes its file when moved from, reassigned or destroyed.
#include "common/board_file.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/run_lock.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

bool DescriptorIsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

std::string Contents(const BoardFile& file) {
  std::string text(4096, '\0');
  text.resize(file.ReadAt(text.data(), text.size(), 0));
  return text;
}

mode_t ModeOf(const std::string& host) {
  struct stat info;
  return stat(host.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class BoardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_umask_ = umask(022);
    ASSERT_EQ(mkdir(board_.Host("C:\\DATA").c_str(), 0755), 0);
    board_.Write("C:\\DATA\\TEN.DAT", "0123456789");
    board_.Write("C:\\PLAIN", "a file where a directory is looked for");
  }
  void TearDown() override { umask(old_umask_); }

  MappedBoard board_;
  mode_t old_umask_ = 0;
};

TEST_F(BoardFileTest, EachModeOpensCreatesOrFailsAsItSays) {
  ASSERT_EQ(symlink("LOOP.B", board_.Host("C:\\DATA\\LOOP.A").c_str()), 0);
  ASSERT_EQ(symlink("LOOP.A", board_.Host("C:\\DATA\\LOOP.B").c_str()), 0);
  struct Case {
    const char* path;
    OpenMode mode;
    bool opens;
    OpenProblem problem;  // when it does not
    mode_t created;       // the new file's mode, 0 when none is made
    bool directory;
  };
  const Case cases[] = {
      {"C:\\DATA\\TEN.DAT", OpenMode::kRead, true, {}, 0, false},
      {"C:\\DATA\\ten.dat", OpenMode::kReadWrite, true, {}, 0, false},
      {"C:\\DATA\\NEW.DAT", OpenMode::kRead, false, OpenProblem::kMissing, 0, false},
      {"C:\\DATA\\NEW.DAT", OpenMode::kReadWrite, false, OpenProblem::kMissing, 0, false},
      {"C:\\NODIR\\NEW.DAT", OpenMode::kWriteCreate, false, OpenProblem::kMissing, 0, false},
      {"C:\\PLAIN\\NEW.DAT", OpenMode::kRead, false, OpenProblem::kNotADirectory, 0, false},
      {"C:\\DATA\\LOOP.A", OpenMode::kRead, false, OpenProblem::kLinkNotFollowed, 0, false},
      {"C:\\DATA\\RW.DAT", OpenMode::kReadWriteCreate, true, {}, 0644, false},
      {"C:\\DATA\\W.DAT", OpenMode::kWriteCreate, true, {}, 0644, false},
      {"C:\\DATA\\CALDEX.LCK", OpenMode::kLockFile, true, {}, 0640, false},
      {"C:\\DATA", OpenMode::kDirectory, true, {}, 0, true},
      {"C:\\DATA", OpenMode::kRead, true, {}, 0, true},
      {"C:\\DATA\\TEN.DAT", OpenMode::kDirectory, false, OpenProblem::kNotADirectory, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ResolvedPath resolved;
    const BoardFile file = BoardFile::Open(c.path, c.mode, &resolved);
    const OpenProblem problem = LastOpenProblem();
    EXPECT_EQ(file.is_open(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(problem, c.problem);
      continue;
    }
    EXPECT_EQ(file.IsDirectory(), c.directory);
    FileStatus status;
    ASSERT_TRUE(file.Status(&status));
    EXPECT_EQ(status.kind, c.directory ? FileKind::kDirectory : FileKind::kRegular);
    if (c.created != 0) {
      EXPECT_EQ(ModeOf(std::string(resolved.host.view())), c.created);
      EXPECT_EQ(status.size, 0u);
    }
  }
  // Write only is write only, and read only is read only.
  ResolvedPath resolved;
  BoardFile writing = BoardFile::Open("C:\\DATA\\TEN.DAT", OpenMode::kWriteCreate, &resolved);
  char byte;
  EXPECT_EQ(writing.ReadAt(&byte, 1, 0), 0u);
  BoardFile reading = BoardFile::Open("C:\\DATA\\TEN.DAT", OpenMode::kRead, &resolved);
  EXPECT_FALSE(reading.WriteAtStart("x", 1));
  EXPECT_EQ(board_.Read("C:\\DATA\\TEN.DAT"), "0123456789");
}

TEST_F(BoardFileTest, ReadsStopAtTheEnd) {
  ResolvedPath resolved;
  BoardFile file = BoardFile::Open("C:\\DATA\\TEN.DAT", OpenMode::kRead, &resolved);
  ASSERT_TRUE(file.is_open());
  char buffer[16] = {};
  EXPECT_EQ(file.ReadAt(buffer, 8, 6), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.ReadAt(buffer, 8, 10), 0u);
  EXPECT_EQ(file.ReadAt(buffer, 8, 1000), 0u);
  // One read asked for more than is left tells where the file ends.
  EXPECT_EQ(file.ReadOnceAt(buffer, 11, 0), 10u);
  EXPECT_EQ(file.ReadOnceAt(buffer, 16, 7), 3u);
  // Reads from the current position go on where the last one ended, and a
  // read at an offset does not move it.
  EXPECT_EQ(file.Read(buffer, 3), 3u);
  EXPECT_EQ(file.ReadAt(buffer + 3, 2, 0), 2u);
  EXPECT_EQ(file.Read(buffer, 16), 7u);
  EXPECT_EQ(std::string(buffer, 7), "3456789");
  EXPECT_EQ(file.Read(buffer, 16), 0u);
}

TEST_F(BoardFileTest, RewriteWriteAtStartAndCut) {
  ResolvedPath resolved;
  BoardFile file = BoardFile::Open("C:\\DATA\\TEN.DAT", OpenMode::kReadWrite, &resolved);
  ASSERT_TRUE(file.is_open());
  FileStatus before;
  ASSERT_TRUE(file.Status(&before));
  EXPECT_EQ(before.size, 10u);

  // One write at the start leaves the longer old tail; the cut drops it.
  ASSERT_TRUE(file.WriteAtStart("abc", 3));
  EXPECT_EQ(Contents(file), "abc3456789");
  ASSERT_TRUE(file.CutTo(5));
  EXPECT_EQ(Contents(file), "abc34");

  // The rewrite does both, and grows a file as well as shrinking it.
  ASSERT_TRUE(file.RewriteInPlace("new", 3));
  EXPECT_EQ(Contents(file), "new");
  ASSERT_TRUE(file.RewriteInPlace("a longer text", 13));
  EXPECT_EQ(Contents(file), "a longer text");

  FileStatus after;
  ASSERT_TRUE(file.Status(&after));
  EXPECT_EQ(after.size, 13u);
  EXPECT_EQ(after.identity.inode, before.identity.inode);
  EXPECT_FALSE(after.identity.SameAs(before.identity));
  EXPECT_EQ(file.Attributes().size, 13);

  EXPECT_FALSE(file.HasOtherNames());
  ASSERT_EQ(link(board_.Host("C:\\DATA\\TEN.DAT").c_str(), board_.Host("C:\\DATA\\TWO").c_str()),
            0);
  EXPECT_TRUE(file.HasOtherNames());
  ASSERT_TRUE(file.Status(&after));
  EXPECT_EQ(after.links, 2u);
}

TEST_F(BoardFileTest, MovedReassignedAndDestroyedHandlesClose) {
  ResolvedPath resolved;
  int first_fd = -1;
  int second_fd = -1;
  {
    BoardFile first = BoardFile::Open("C:\\DATA\\TEN.DAT", OpenMode::kRead, &resolved);
    first_fd = static_cast<int>(first.handle());
    ASSERT_TRUE(DescriptorIsOpen(first_fd));

    // A move hands the file over: the new handle reads it, the old is shut.
    BoardFile moved(std::move(first));
    EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move): the moved-from state
    EXPECT_EQ(moved.handle(), first_fd);
    EXPECT_EQ(Contents(moved), "0123456789");

    // Assigning another file closes the one held before.
    BoardFile second = BoardFile::Open("C:\\PLAIN", OpenMode::kRead, &resolved);
    second_fd = static_cast<int>(second.handle());
    moved = std::move(second);
    EXPECT_FALSE(DescriptorIsOpen(first_fd));
    EXPECT_EQ(moved.handle(), second_fd);

    // Close is idempotent, and a closed handle reads nothing.
    BoardFile closed = BoardFile::Open("C:\\DATA\\TEN.DAT", OpenMode::kRead, &resolved);
    closed.Close();
    closed.Close();
    char byte;
    EXPECT_EQ(closed.ReadAt(&byte, 1, 0), 0u);
    ASSERT_TRUE(DescriptorIsOpen(second_fd));
  }
  // Out of scope, the handle holding the second file closed it.
  EXPECT_FALSE(DescriptorIsOpen(second_fd));
}

TEST_F(BoardFileTest, ALockHeldThroughAHandleGoesWithItsClose) {
  ResolvedPath resolved;
  BoardFile holder = BoardFile::Open("C:\\DATA\\CALDEX.LCK", OpenMode::kLockFile, &resolved);
  BoardFile reader = BoardFile::Open("C:\\DATA\\CALDEX.LCK", OpenMode::kRead, &resolved);
  ASSERT_TRUE(holder.is_open() && reader.is_open());
  EXPECT_EQ(TakeLock(holder, LockKind::kExclusive, 0), LockWait::kTaken);
  EXPECT_EQ(TakeLock(reader, LockKind::kShared, 0), LockWait::kTimedOut);
  holder.Close();
  EXPECT_EQ(TakeLock(reader, LockKind::kShared, 0), LockWait::kTaken);
}

TEST_F(BoardFileTest, RemoveDeletesTheNameAtItsPlace) {
  BoardEntry place;
  ResolvedPath resolved;
  BoardFile file = BoardFile::Open("C:\\DATA\\ten.dat", OpenMode::kRead, &resolved, &place);
  ASSERT_TRUE(file.is_open() && place.valid());
  EXPECT_STREQ(place.name(), "TEN.DAT");
  EXPECT_TRUE(RemoveBoardEntry(place));
  EXPECT_FALSE(board_.Exists("C:\\DATA\\TEN.DAT"));
  // The open file is still there to read; a second delete finds nothing.
  EXPECT_EQ(Contents(file), "0123456789");
  EXPECT_FALSE(RemoveBoardEntry(place));
}

}  // namespace
}  // namespace caldex::testing
