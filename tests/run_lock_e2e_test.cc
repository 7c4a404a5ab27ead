// What a run does while another process holds the run lock on
// C:\TRIBBS\MWORK\CALDEX.LCK, and a run without the lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

constexpr char kLockedMessage[] =
    "Caller list locked by another node, going on without the lock...";

// Holds the run lock from the test process, as another node's run would.
class HeldLock {
 public:
  explicit HeldLock(const TempBoard& board)
      : fd_(open(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC,
                 0666)) {
    EXPECT_GE(fd_, 0);
    EXPECT_TRUE(HoldLock(fd_, true));
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// A run that cannot get the lock in time says so and still does its work,
// both for a listed caller and for one outside the security range, who only
// refreshes LASTCALL.FD. A very short timeout used to risk a wait without
// end: its one-shot alarm could fire before the wait began.
TEST(RunLockE2eTest, RunGoesOnWithoutTheLockWhenTheWaitEnds) {
  struct Case {
    const char* name;
    const char* security;
    const char* timeout;
    bool listed;
    int runs;  // many for the short timeouts: the lost alarm was a race
  };
  const std::vector<Case> cases = {
      {"listed caller, timeout 0", "10", "0", true, 10},
      {"listed caller, timeout 1 us", "10", "0.000001", true, 40},
      {"listed caller, timeout 0.2", "10", "0.2", true, 2},
      {"caller outside the range", "5", "0.1", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard board;
    board.Write("C:\\FD\\LASTCALL.FD", std::string(224, '\0'));
    HeldLock lock(board);
    int round = 0;
    for (int run = 0; run < c.runs; ++run) {
      DropFile drop;
      drop.security = c.security;
      drop.name = "CALLER " + std::to_string(++round);
      const std::string config = board.PrepareCaller(drop);
      const RunResult result = board.Run({config}, {{"CALDEX_LOCK_TIMEOUT", c.timeout}});
      ASSERT_EQ(result.exit_code, 0) << result.err;
      // Said once: the LASTCALL.FD step does not wait a second time.
      const size_t said = result.err.find(kLockedMessage);
      EXPECT_NE(said, std::string::npos) << result.err;
      EXPECT_EQ(result.err.find(kLockedMessage, said + 1), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find("File Error"), std::string::npos) << result.err;
      const std::string last_call = board.Read("C:\\FD\\LASTCALL.FD").value_or("");
      ASSERT_EQ(last_call.size(), 224u);
      EXPECT_EQ(last_call.substr(1, static_cast<uint8_t>(last_call[0])), drop.name);
      EXPECT_EQ(board.Exists("C:\\TRIBBS\\MWORK\\CALDEX.DAT"), c.listed);
    }
  }
}

// A run that finds the lock taken waits for it and then works with it held:
// the list stays untouched while the other node holds the lock.
TEST(RunLockE2eTest, RunWaitsForTheLockAndThenUpdatesTheList) {
  TempBoard board;
  DropFile drop;
  drop.name = "WAITING CALLER";
  const std::string config = board.PrepareCaller(drop);
  HeldLock lock(board);

  // Started in the background, so that the test can let the lock go while
  // the run waits; the held lock's descriptor is closed on exec.
  const std::string err_path = board.root() + "/run.err";
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = StartProcess({.argv = {CALDEX_UPDATER_BINARY, config},
                                  .env = board.RunEnvironment({{"CALDEX_LOCK_TIMEOUT", "60"}}),
                                  .err = err_fd});
  close(err_fd);
  // The run is given time to reach the lock; whatever it has done by then,
  // the list must not have been written.
  usleep(300 * 1000);
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\MWORK\\CALDEX.DAT"));
  lock.Release();
  EXPECT_EQ(WaitForExit(pid), 0);
  const std::string err = board.Read(err_path).value_or("");
  EXPECT_EQ(err.find(kLockedMessage), std::string::npos) << err;
  const std::string list = board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("");
  ASSERT_EQ(list.size(), 79u);
  EXPECT_EQ(list.substr(2, drop.name.size()), drop.name);
}

// The name /proc gives the process `pid` ("self" for the test's own).
std::string CommandName(const std::string& pid) {
  std::ifstream comm_file("/proc/" + pid + "/comm");
  std::string comm;
  std::getline(comm_file, comm);
  return comm;
}

// The lock file is opened for reading only (flock needs no more, so a link
// or a file put there cannot be written through it) and a new one is made
// for the board's users and group alone: mode 0660 before the umask.
TEST(RunLockE2eTest, TheLockFileIsOpenedReadOnlyAndMadeWithoutWorldAccess) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineModesSkipReason;
  TempBoard board;
  const std::string config = board.PrepareCaller(DropFile());
  const std::string lock_path = board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK");
  const mode_t old_umask = umask(0);
  const RunResult first = board.Run({config});
  umask(old_umask);
  EXPECT_EQ(first.exit_code, 0);
  struct stat info;
  ASSERT_EQ(stat(lock_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0660u);

  // A run waiting for the lock shows how it opened the file.
  HeldLock lock(board);
  BackgroundProcess waiting;
  ASSERT_TRUE(waiting.Start({CALDEX_UPDATER_BINARY, config},
                            board.RunEnvironment({{"CALDEX_LOCK_TIMEOUT", "30"}}), board.root()));
  const pid_t pid = waiting.pid();
  const std::string fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  std::string flags;
  for (int attempt = 0; attempt < 200 && flags.empty(); ++attempt) {
    usleep(10 * 1000);
    // Until its exec the child is still the test, with the test's own
    // descriptors, the held lock's among them: only the started program's
    // count.
    if (CommandName(std::to_string(pid)) == CommandName("self")) continue;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fd_dir, error)) {
      std::error_code unreadable;
      if (std::filesystem::read_symlink(entry.path(), unreadable) != lock_path) continue;
      std::ifstream info_file("/proc/" + std::to_string(pid) + "/fdinfo/" +
                              entry.path().filename().string());
      std::string line;
      while (std::getline(info_file, line)) {
        if (line.rfind("flags:", 0) == 0) flags = line.substr(6);
      }
    }
  }
  lock.Release();
  // With the lock free the run ends by itself.
  for (int waited = 0; waiting.Running() && waited < 10000; waited += 20) waiting.Gather(20);
  EXPECT_FALSE(waiting.Running()) << waiting.output();
  ASSERT_FALSE(flags.empty()) << "the run never opened the lock file";
  EXPECT_EQ(std::stoi(flags, nullptr, 8) & O_ACCMODE, O_RDONLY) << "flags" << flags;
}

// CALDEX_LOCK_TIMEOUT=off takes no lock and makes no lock file.
TEST(RunLockE2eTest, OffTakesNoLock) {
  TempBoard board;
  const std::string config = board.PrepareCaller(DropFile());
  const RunResult result = board.Run({config}, {{"CALDEX_LOCK_TIMEOUT", "off"}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err.find(kLockedMessage), std::string::npos) << result.err;
  EXPECT_FALSE(board.Exists("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
  EXPECT_EQ(board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("").size(), 79u);
}

// The causes of "File Error: CALDEX.DAT" beyond C:\TRIBBS\MWORK itself: a
// run without the lock, for a lock file it cannot use or a lock held too
// long, leaves a CALDEX.$$$ that a killed run left alone and cannot save;
// the list stays as it was, and once the leftover is gone the next run
// lists the caller.
TEST(RunLockE2eTest, WithoutTheLockALeftoverTemporaryFileFailsTheSave) {
  for (const bool unusable : {true, false}) {
    SCOPED_TRACE(unusable ? "CALDEX.LCK a directory" : "the lock held by another run");
    TempBoard board;
    const std::string config = board.PrepareCaller(DropFile());
    board.Write("C:\\TRIBBS\\MWORK\\CALDEX.$$$", "left by a killed run");
    RunResult result;
    if (unusable) {
      std::filesystem::create_directory(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
      result = board.Run({config});
      EXPECT_NE(result.err.find("Lock file CALDEX.LCK unusable, going on without the lock...\n"),
                std::string::npos)
          << result.err;
    } else {
      const HeldLock held(board);
      result = board.Run({config}, {{"CALDEX_LOCK_TIMEOUT", "0.1"}});
      EXPECT_NE(result.err.find(std::string(kLockedMessage) + "\n"), std::string::npos)
          << result.err;
    }
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.err.find("File Error: CALDEX.DAT\n"), std::string::npos) << result.err;
    EXPECT_EQ(board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or(""), "");
    EXPECT_FALSE(board.Exists("C:\\BULL\\LAST.TXT"));
    std::filesystem::remove(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.$$$"));
    result = board.Run({config}, {{"CALDEX_LOCK_TIMEOUT", "0.1"}});
    EXPECT_EQ(result.err.find("File Error: CALDEX.DAT"), std::string::npos) << result.err;
    EXPECT_EQ(board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("").size(), 79u);
  }
}

}  // namespace
}  // namespace caldex::testing
