// How the watcher sets up a caldex run: its environment, and whether the run
// changed the list.
#include "watcher/caldex_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

std::vector<std::string> Built(std::vector<std::string> environment) {
  std::vector<char*> pointers;
  for (std::string& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  static RunEnvironment run;
  EXPECT_TRUE(run.Build(pointers.data()));
  std::vector<std::string> result;
  for (char* const* entry = run.pointers(); *entry != nullptr; ++entry) result.emplace_back(*entry);
  return result;
}

TEST(CaldexRunTest, RunsGetTheWatchersEnvironmentWithPlainScreenLines) {
  EXPECT_EQ(Built({"CALDEX_DRIVE_C=/srv/bbs/c", "NO_COLOR=", "CLICOLOR_FORCE=1", "TZ=UTC",
                   "NO_COLOR_EXTRA=x", "CLICOLOR_FORCEX=2"}),
            (std::vector<std::string>{"CALDEX_DRIVE_C=/srv/bbs/c", "TZ=UTC", "NO_COLOR_EXTRA=x",
                                      "CLICOLOR_FORCEX=2", "NO_COLOR=1"}));
  EXPECT_EQ(Built({}), std::vector<std::string>{"NO_COLOR=1"});
}

TEST(CaldexRunTest, TooLargeAnEnvironmentKeepsTheFirstVariables) {
  std::vector<std::string> environment;
  for (size_t i = 0; i < kMaxEnvironment + 5; ++i)
    environment.push_back("V" + std::to_string(i) + "=1");
  std::vector<char*> pointers;
  for (std::string& entry : environment) pointers.push_back(entry.data());
  pointers.push_back(nullptr);
  static RunEnvironment run;
  EXPECT_FALSE(run.Build(pointers.data()));
  size_t count = 0;
  while (run.pointers()[count] != nullptr) ++count;
  EXPECT_EQ(count, kMaxEnvironment + 1);
  EXPECT_STREQ(run.pointers()[kMaxEnvironment], "NO_COLOR=1");
}

TEST(CaldexRunTest, ListFileChangeIsSeenFromInodeSizeAndTime) {
  ListFileState before;
  before.exists = true;
  before.identity = {
      .device = 1, .inode = 2, .size = 79, .mtime_seconds = 100, .mtime_nanoseconds = 5};
  EXPECT_FALSE(ListFileChanged(before, before));
  EXPECT_FALSE(ListFileChanged(ListFileState(), ListFileState()));
  ListFileState created = before;
  EXPECT_TRUE(ListFileChanged(ListFileState(), created));
  ListFileState after = before;
  after.identity.inode = 3;  // replaced through CALDEX.$$$
  EXPECT_TRUE(ListFileChanged(before, after));
  after = before;
  after.identity.mtime_nanoseconds = 6;
  EXPECT_TRUE(ListFileChanged(before, after));
  after = before;
  after.identity.size = 158;
  EXPECT_TRUE(ListFileChanged(before, after));
}

TEST(CaldexRunTest, ListFileStateFollowsTheDriveMapping) {
  testing::TempBoard board;
  setenv("CALDEX_DRIVE_C", board.drive_c().c_str(), 1);
  const ListFileState missing = TakeListFileState();
  EXPECT_FALSE(missing.exists);
  board.Write("C:\\TRIBBS\\MWORK\\caldex.dat", std::string(79, 'x'));
  const ListFileState present = TakeListFileState();
  EXPECT_TRUE(present.exists);
  EXPECT_EQ(present.identity.size, 79);
  EXPECT_TRUE(ListFileChanged(missing, present));
  unsetenv("CALDEX_DRIVE_C");
}

TEST(CaldexRunTest, CaldexBesideThisProgram) {
  static HostPath path;
  ASSERT_TRUE(CaldexBesideThisProgram(&path));
  const std::string self = std::string(path.view());
  EXPECT_EQ(self.substr(self.rfind('/') + 1), "caldex");
}

}  // namespace
}  // namespace caldex
