// How the watcher sets up a caldex run: its environment, and whether the run
// changed the list.
#include "watcher/caldex_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "list/list_file_state.h"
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

// Only what a run or the --then command needs passes; the rest of the
// watcher's environment (a preload, tokens, a shell's functions) does not.
TEST(CaldexRunTest, RunsGetOnlyWhatTheyNeedWithPlainScreenLines) {
  EXPECT_EQ(Built({"CALDEX_DRIVE_C=/srv/bbs/c", "NO_COLOR=", "CLICOLOR_FORCE=1", "TZ=UTC",
                   "LD_PRELOAD=/tmp/x.so", "PATH=/usr/bin:/bin", "HOME=/srv/bbs", "USER=bbs",
                   "LOGNAME=bbs", "LANG=de_DE.UTF-8", "LC_ALL=C", "CALDEX_LOCK_TIMEOUT=2",
                   "CALDEX_WATCH_CONFIG=1:2", "CALDEX_NODE_DIR=/x", "BASH_FUNC_ls%%=() { :; }",
                   "TERM=xterm", "PATHX=1", "CALDEX_DRIVE=1", "CALDEX_OUTCOME_STATUS=0"}),
            (std::vector<std::string>{"CALDEX_DRIVE_C=/srv/bbs/c", "TZ=UTC", "PATH=/usr/bin:/bin",
                                      "HOME=/srv/bbs", "USER=bbs", "LOGNAME=bbs",
                                      "LANG=de_DE.UTF-8", "LC_ALL=C", "CALDEX_LOCK_TIMEOUT=2",
                                      "NO_COLOR=1", "CALDEX_OUTCOME_STATUS=1"}));
  // A run's exit status says what came of it.
  EXPECT_EQ(Built({}), (std::vector<std::string>{"NO_COLOR=1", "CALDEX_OUTCOME_STATUS=1"}));
}

TEST(CaldexRunTest, ARunIsToldTheCheckedConfiguration) {
  std::string drive = "CALDEX_DRIVE_C=/c";
  char* environment[] = {drive.data(), nullptr};
  static RunEnvironment run;
  ASSERT_TRUE(run.Build(environment));
  std::vector<std::string> got;
  for (char* const* entry = run.ForRun({.device = 2049, .inode = 18446744073709551615U});
       *entry != nullptr; ++entry) {
    got.emplace_back(*entry);
  }
  EXPECT_EQ(got,
            (std::vector<std::string>{"CALDEX_DRIVE_C=/c", "NO_COLOR=1", "CALDEX_OUTCOME_STATUS=1",
                                      "CALDEX_WATCH_CONFIG=2049:18446744073709551615"}));
  // The command after a run is no run: it is told the node, not the file.
  static HookEnvironment hook;
  ASSERT_TRUE(hook.Build(run, "/srv/bbs/node1"));
  got.clear();
  for (char* const* entry = hook.pointers(); *entry != nullptr; ++entry) got.emplace_back(*entry);
  EXPECT_EQ(got, (std::vector<std::string>{"CALDEX_DRIVE_C=/c", "NO_COLOR=1",
                                           "CALDEX_NODE_DIR=/srv/bbs/node1"}));
}

TEST(CaldexRunTest, CheckedConfigurationTextReadsBack) {
  char entry[kCheckedConfigEntrySize];
  const CheckedConfig largest = {.device = UINT64_MAX, .inode = UINT64_MAX};
  FormatCheckedConfigEntry(largest, entry);
  const std::string text(entry);
  CheckedConfig read;
  ASSERT_TRUE(ParseCheckedConfig(text.substr(text.find('=') + 1), &read));
  EXPECT_EQ(read, largest);
  for (const char* bad : {"", ":", "1:", ":2", "1:2:3", "1;2", " 1:2", "1:2 ", "-1:2",
                          "18446744073709551616:1", "1:x"}) {
    EXPECT_FALSE(ParseCheckedConfig(bad, &read)) << bad;
  }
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
  const ListFileState missing = TakeListFileState(true);
  EXPECT_FALSE(missing.exists);
  board.Write("C:\\TRIBBS\\MWORK\\caldex.dat", std::string(79, 'x'));
  const ListFileState present = TakeListFileState(true);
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
