// The check of the configuration a request names, over its whole path: the
// file, the directory that holds it, and every directory above it up to "/".
#include "watcher/config_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr uint32_t kUser = 1000;
constexpr uint32_t kOther = 1001;

// One directory on the way, judged alone.
TEST(ConfigDirectoryRule, OwnerWriteBitsAndStickyBit) {
  struct Case {
    uint32_t owner;
    uint32_t mode;
    bool own_directory;  // the file's own directory, or one above it
    ConfigVerdict verdict;
  };
  const std::vector<Case> cases = {
      {kUser, 0755, true, ConfigVerdict::kTrusted},
      {0, 0755, true, ConfigVerdict::kTrusted},
      {kUser, 02755, true, ConfigVerdict::kTrusted},
      {kOther, 0755, true, ConfigVerdict::kDirectoryOtherOwner},
      {kOther, 0755, false, ConfigVerdict::kDirectoryOtherOwner},
      // Sticky keeps others from renaming what is there, but not from
      // writing beside it: enough above, not for the file's own directory.
      {kUser, 0775, true, ConfigVerdict::kDirectoryWritableByOthers},
      {kUser, 0757, true, ConfigVerdict::kDirectoryWritableByOthers},
      {kUser, 03775, true, ConfigVerdict::kDirectoryWritableByOthers},
      {0, 01777, true, ConfigVerdict::kDirectoryWritableByOthers},
      {kUser, 02775, false, ConfigVerdict::kDirectoryWritableByOthers},
      {kUser, 0777, false, ConfigVerdict::kDirectoryWritableByOthers},
      {kUser, 03775, false, ConfigVerdict::kTrusted},
      {0, 01777, false, ConfigVerdict::kTrusted},
      // A sticky directory of another user's: its owner may rename anything.
      {kOther, 01777, false, ConfigVerdict::kDirectoryOtherOwner},
      // Read and search bits, set-user-id and setgid play no part.
      {kUser, 06700, false, ConfigVerdict::kTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "owner " << c.owner << ", mode " << std::oct << c.mode
                                      << (c.own_directory ? ", its own" : ", above"));
    EXPECT_EQ(JudgeConfigDirectory(c.owner, c.mode, kUser, c.own_directory), c.verdict);
  }
}

// A tree <temp>/top/cfg/NODE.CFG shaped by each case; the check's verdict
// and the line that says it.
class ConfigPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/caldex-config-XXXXXX";
    root_ = mkdtemp(pattern.data());
    chmod(root_.c_str(), 0755);
    // The temporary directory's own parents must pass for a sound tree to.
    const std::string probe = root_ + "/PROBE.CFG";
    FILE* out = fopen(probe.c_str(), "w");
    if (out != nullptr) fclose(out);
    chmod(probe.c_str(), 0644);
    ConfigCheck check;
    CheckConfigPath(probe, &check);
    unlink(probe.c_str());
    if (check.verdict != ConfigVerdict::kTrusted) {
      LineBuilder line;
      DescribeConfigRefusal(check, &line);
      GTEST_SKIP() << "the temporary directory fails the rule itself: " << line.view();
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string root_;
};

TEST_F(ConfigPathTest, FileItsDirectoryAndEveryDirectoryAboveItAreLookedAt) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* name;
    mode_t top;
    mode_t cfg;
    mode_t file;
    bool second_name;
    uid_t cfg_owner;  // 0: the running user's; others only when run as root
    ConfigVerdict verdict;
    std::string said;  // with {cfg} and {top} for the directories' paths
  };
  const std::vector<Case> cases = {
      {"as the recipe has it", 03775, 02755, 0644, false, 0, ConfigVerdict::kTrusted, ""},
      {"all plain", 0755, 0755, 0600, false, 0, ConfigVerdict::kTrusted, ""},
      {"the file writable by the group", 03775, 02755, 0664, false, 0,
       ConfigVerdict::kWritableByOthers, "it has the group write bit (mode 0664)"},
      {"the file writable by others", 03775, 02755, 0646, false, 0,
       ConfigVerdict::kWritableByOthers, "it has the other write bit (mode 0646)"},
      {"the file with a second name", 03775, 02755, 0644, true, 0, ConfigVerdict::kSeveralNames,
       "it has 2 names"},
      {"its directory writable by the group", 03775, 02775, 0644, false, 0,
       ConfigVerdict::kDirectoryWritableByOthers,
       "its directory {cfg} has the group write bit (mode 2775)"},
      {"its directory sticky and writable by all", 0755, 01777, 0644, false, 0,
       ConfigVerdict::kDirectoryWritableByOthers,
       "its directory {cfg} has the group and other write bits (mode 1777)"},
      {"a directory above writable by the group without the sticky bit", 02775, 02755, 0644, false,
       0, ConfigVerdict::kDirectoryWritableByOthers,
       "the directory {top} above it has the group write bit and no sticky bit (mode 2775)"},
      {"a directory above writable by others without the sticky bit", 0757, 0755, 0644, false, 0,
       ConfigVerdict::kDirectoryWritableByOthers,
       "the directory {top} above it has the other write bit and no sticky bit (mode 0757)"},
      {"a directory above writable by all with the sticky bit", 01777, 0755, 0644, false, 0,
       ConfigVerdict::kTrusted, ""},
      {"its directory another user's", 0755, 0755, 0644, false, 4321,
       ConfigVerdict::kDirectoryOtherOwner,
       "its directory {cfg} belongs to user 4321, neither caldex-watch's user nor root"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.cfg_owner != 0 && !root) continue;  // giving a directory away needs root
    const std::string top = root_ + "/top";
    const std::string cfg = top + "/cfg";
    const std::string file = cfg + "/NODE.CFG";
    fs::remove_all(top);
    fs::create_directories(cfg);
    FILE* out = fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    fputs("C:\\NODE1\r\n", out);
    fclose(out);
    if (c.second_name) {
      ASSERT_EQ(link(file.c_str(), (top + "/OTHER").c_str()), 0);
    }
    if (c.cfg_owner != 0) {
      ASSERT_EQ(chown(cfg.c_str(), c.cfg_owner, c.cfg_owner), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), c.file), 0);
    ASSERT_EQ(chmod(cfg.c_str(), c.cfg), 0);
    ASSERT_EQ(chmod(top.c_str(), c.top), 0);

    ConfigCheck check;
    CheckConfigPath(file, &check);
    EXPECT_EQ(check.verdict, c.verdict);
    LineBuilder line;
    DescribeConfigRefusal(check, &line);
    std::string said = c.said;
    for (const auto& [mark, path] : {std::pair{"{cfg}", cfg}, std::pair{"{top}", top}}) {
      if (const size_t at = said.find(mark); at != std::string::npos) said.replace(at, 5, path);
    }
    EXPECT_EQ(line.view(), said);
    if (c.verdict == ConfigVerdict::kTrusted) {
      struct stat info;
      ASSERT_EQ(stat(file.c_str(), &info), 0);
      EXPECT_EQ(check.identity.inode, static_cast<uint64_t>(info.st_ino));
    }
  }
}

// The directories looked at are those of the file's real path: a link of
// the running user's in a directory anyone may write leads to a file whose
// own directories are sound, and the file is taken; a link in a sound
// directory to a file in one that others may write is refused, naming
// where the file really is.
TEST_F(ConfigPathTest, TheRealPathIsLookedAtNotTheNameGiven) {
  const std::string safe = root_ + "/safe";
  const std::string open = root_ + "/open";
  fs::create_directories(safe);
  fs::create_directories(open);
  for (const std::string& dir : {safe, open}) {
    FILE* out = fopen((dir + "/NODE.CFG").c_str(), "w");
    ASSERT_NE(out, nullptr);
    fclose(out);
    chmod((dir + "/NODE.CFG").c_str(), 0644);
  }
  chmod(safe.c_str(), 0755);
  chmod(open.c_str(), 01777);
  ASSERT_EQ(symlink((safe + "/NODE.CFG").c_str(), (open + "/TO_SAFE.CFG").c_str()), 0);
  ASSERT_EQ(symlink((open + "/NODE.CFG").c_str(), (safe + "/TO_OPEN.CFG").c_str()), 0);

  ConfigCheck check;
  CheckConfigPath(open + "/TO_SAFE.CFG", &check);
  EXPECT_EQ(check.verdict, ConfigVerdict::kTrusted);
  CheckConfigPath(safe + "/TO_OPEN.CFG", &check);
  EXPECT_EQ(check.verdict, ConfigVerdict::kDirectoryWritableByOthers);
  EXPECT_EQ(check.directory.view(), open);
  EXPECT_TRUE(check.own_directory);
}

}  // namespace
}  // namespace caldex::testing
