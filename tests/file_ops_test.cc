// Opening board files past links, rewriting a file in place, and replacing
// one through its temporary file.
#include "common/file_ops.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

std::string Contents(int fd) {
  std::string text(4096, '\0');
  text.resize(ReadAt(fd, text.data(), text.size(), 0));
  return text;
}

// The place of an existing or new file, as the programs find it.
void PlaceOf(const std::string& path, BoardEntry* place) {
  ResolvedPath resolved;
  ASSERT_TRUE(LocateBoardFile(path, place, &resolved)) << path;
}

struct OpenOutcome {
  int fd = -1;
  int error = 0;
  std::string resolved;
  std::string note;  // the line said after its file error
};

OpenOutcome OpenForWriting(const std::string& path, int flags = O_RDWR) {
  OpenOutcome outcome;
  ResolvedPath resolved;
  outcome.fd = OpenBoardFile(path, flags | kOpenFlags, 0666, &resolved);
  outcome.error = errno;
  outcome.resolved = std::string(resolved.host.view());
  outcome.note = std::string(OpenFailureLine(path, resolved).view());
  return outcome;
}

// The running user's own links are followed, relative ones from the link's
// directory, chains included; the result names the file itself.
TEST(OpenBoardFile, FollowsTheRunningUsersOwnLinksToTheFileItself) {
  TempBoard board;
  const std::string dir = board.drive_c() + "/BULL";
  board.Write(dir + "/REAL.TXT", "real");
  ASSERT_EQ(symlink("REAL.TXT", (dir + "/NEAR.TXT").c_str()), 0);
  ASSERT_EQ(symlink((dir + "/NEAR.TXT").c_str(), (dir + "/FAR.TXT").c_str()), 0);
  for (const char* name : {"REAL.TXT", "NEAR.TXT", "FAR.TXT"}) {
    SCOPED_TRACE(name);
    const OpenOutcome opened = OpenForWriting(dir + "/" + name);
    ASSERT_GE(opened.fd, 0);
    EXPECT_EQ(Contents(opened.fd), "real");
    EXPECT_EQ(opened.resolved, dir + "/REAL.TXT");
    EXPECT_EQ(opened.note, "");
    close(opened.fd);
  }
  // A dangling link of one's own is created through, as before.
  ASSERT_EQ(symlink("NEW.TXT", (dir + "/DANGLING.TXT").c_str()), 0);
  const OpenOutcome created = OpenForWriting(dir + "/DANGLING.TXT", O_RDWR | O_CREAT);
  ASSERT_GE(created.fd, 0);
  close(created.fd);
  EXPECT_EQ(created.resolved, dir + "/NEW.TXT");
  EXPECT_TRUE(board.Exists(dir + "/NEW.TXT"));

  // A loop of links ends, without a note: no user's link was refused.
  ASSERT_EQ(symlink("LOOP2.TXT", (dir + "/LOOP1.TXT").c_str()), 0);
  ASSERT_EQ(symlink("LOOP1.TXT", (dir + "/LOOP2.TXT").c_str()), 0);
  const OpenOutcome loop = OpenForWriting(dir + "/LOOP1.TXT");
  EXPECT_EQ(loop.fd, -1);
  EXPECT_EQ(loop.error, ELOOP);
  EXPECT_EQ(loop.note, "");
}

// Another user's link is never followed, not even in a directory of that
// user's own (which a member of the board's group may have made for the
// purpose): the open fails and the note names the link as the program names
// the file.
TEST(OpenBoardFile, NeverFollowsAnotherUsersLinkWhoeverOwnsTheDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of another user";
  constexpr uid_t kOther = 1001;
  for (const bool directory_is_theirs : {false, true}) {
    SCOPED_TRACE(directory_is_theirs ? "their directory" : "root's directory");
    TempBoard board;
    const std::string dir = board.drive_c() + "/BULL";
    board.Write(board.drive_c() + "/REAL.TXT", "real");
    ASSERT_EQ(symlink("../REAL.TXT", (dir + "/LAST.TXT").c_str()), 0);
    ASSERT_EQ(lchown((dir + "/LAST.TXT").c_str(), kOther, kOther), 0);
    ASSERT_EQ(chown(dir.c_str(), directory_is_theirs ? kOther : 0, 0), 0);
    const OpenOutcome opened = OpenForWriting(dir + "/LAST.TXT", O_WRONLY | O_CREAT);
    EXPECT_EQ(opened.fd, -1);
    EXPECT_EQ(opened.error, ELOOP);
    EXPECT_EQ(opened.note, "Link " + dir + "/LAST.TXT not followed: it belongs to another user.");
    EXPECT_EQ(board.Read(board.drive_c() + "/REAL.TXT"), "real");
  }
}

// The new contents in one write at offset 0, then the cut: a longer old file
// loses its tail, a shorter one grows; a device has no length to cut.
TEST(RewriteOpenFile, WritesAtTheStartAndCutsToTheNewLength) {
  TempBoard board;
  const std::string path = board.drive_c() + "/FD/FILE.BIN";
  for (const std::string& old : {std::string(300, 'o'), std::string(10, 'o'), std::string()}) {
    SCOPED_TRACE(old.size());
    board.Write(path, old);
    const int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(RewriteOpenFile(fd, "new contents", 12));
    EXPECT_EQ(Contents(fd), "new contents");
    close(fd);
  }
  const int null_fd = open("/dev/null", O_WRONLY);
  EXPECT_TRUE(RewriteOpenFile(null_fd, "x", 1));
  close(null_fd);
}

ReplacedFileAttributes AttributesOfPath(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  const ReplacedFileAttributes old = AttributesOf(fd);
  close(fd);
  return old;
}

// The temporary file is made afresh every time: under the lock a name left
// there (here a second name of another file) is removed first; without the
// lock it is another run's, and nothing is written.
TEST(ReplaceFileContents, NeverWritesThroughATemporaryFileThatIsThere) {
  const uint8_t data[] = {'n', 'e', 'w'};
  struct Case {
    Locking locking;
    InPlaceRewrite in_place;
    ReplaceResult result;
    const char* target_after;
  };
  const std::vector<Case> cases = {
      {Locking::kHoldingLock, InPlaceRewrite::kRefused, ReplaceResult::kReplaced, "new"},
      {Locking::kWithoutLock, InPlaceRewrite::kRefused, ReplaceResult::kFailed, "old"},
      {Locking::kWithoutLock, InPlaceRewrite::kAllowed, ReplaceResult::kRewrittenInPlace, "new"},
  };
  for (const Case& c : cases) {
    const bool holding_lock = c.locking == Locking::kHoldingLock;
    SCOPED_TRACE(std::string(holding_lock ? "lock" : "no lock") +
                 (c.in_place == InPlaceRewrite::kAllowed ? ", in place allowed" : ""));
    TempBoard board;
    const std::string dir = board.drive_c() + "/TRIBBS/MWORK";
    board.Write(dir + "/CALDEX.DAT", "old");
    board.Write(dir + "/OTHER.DAT", "other");
    ASSERT_EQ(link((dir + "/OTHER.DAT").c_str(), (dir + "/CALDEX.$$$").c_str()), 0);
    const ReplacedFileAttributes old = AttributesOfPath(dir + "/CALDEX.DAT");
    BoardEntry place;
    PlaceOf(dir + "/CALDEX.DAT", &place);
    EXPECT_EQ(ReplaceFileContents(place, data, sizeof(data), old, c.locking, c.in_place), c.result);
    EXPECT_EQ(board.Read(dir + "/CALDEX.DAT"), c.target_after);
    EXPECT_EQ(board.Read(dir + "/OTHER.DAT"), "other");
    EXPECT_EQ(board.Exists(dir + "/CALDEX.$$$"), !holding_lock);
  }
}

// A file with several names is never written in place: the name is
// replaced by rename, and the file of the other names stays as it was;
// where no temporary file can be made, nothing is written at all.
TEST(ReplaceFileContents, AFileWithSeveralNamesIsNeverWrittenInPlace) {
  for (const bool temp_blocked : {false, true}) {
    SCOPED_TRACE(temp_blocked ? "temporary name taken" : "temporary name free");
    TempBoard board;
    const std::string dir = board.drive_c() + "/TRIBBS/MWORK";
    board.Write(dir + "/CALDEX.DAT", "a longer old record");
    ASSERT_EQ(link((dir + "/CALDEX.DAT").c_str(), (dir + "/PRIVATE.TXT").c_str()), 0);
    if (temp_blocked) board.Write(dir + "/CALDEX.$$$", "another run's");
    const uint8_t data[] = {'n', 'e', 'w'};
    BoardEntry place;
    PlaceOf(dir + "/CALDEX.DAT", &place);
    EXPECT_EQ(ReplaceFileContents(place, data, sizeof(data), AttributesOfPath(dir + "/CALDEX.DAT"),
                                  Locking::kWithoutLock, InPlaceRewrite::kAllowed),
              temp_blocked ? ReplaceResult::kFailed : ReplaceResult::kReplaced);
    EXPECT_EQ(board.Read(dir + "/PRIVATE.TXT"), "a longer old record");
    EXPECT_EQ(board.Read(dir + "/CALDEX.DAT"), temp_blocked ? "a longer old record" : "new");
  }
}

}  // namespace
}  // namespace caldex::testing
