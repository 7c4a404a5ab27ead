// The watcher's wait on Linux, at its seam: what it reports for the names
// made in a watched directory, for the directory's removal, for a child's
// pipe and end, and for a stop request.
#include "watcher/host_events.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace caldex {
namespace {

using Reported = std::vector<std::pair<HostEventKind, size_t>>;

constexpr size_t kNode = 3;  // the directory's place on a command line

class HostEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A HostEvents is the size of its Windows state: in static storage, as
    // in the watcher, and made anew for each test.
    alignas(HostEvents) static unsigned char storage[sizeof(HostEvents)];
    events_ = new (storage) HostEvents();
    ASSERT_TRUE(events_->SetUp()) << strerror(errno);
    char pattern[] = "/tmp/host-events.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
    struct stat info;
    ASSERT_EQ(fstat(fd_, &info), 0);
    identity_.device = info.st_dev;
    identity_.inode = info.st_ino;
    ASSERT_TRUE(host_.Assign(dir_));
    ASSERT_TRUE(events_->Watch(kNode, fd_, host_, identity_)) << strerror(errno);
  }

  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // What one wait of at most `timeout_ms` reports.
  Reported Wait(long timeout_ms) {
    HostEventList list;
    EXPECT_TRUE(events_->Wait(timeout_ms, &list)) << strerror(errno);
    Reported reported;
    for (const HostEvent& event : list) reported.emplace_back(event.kind, event.index);
    return reported;
  }

  HostEvents* events_ = nullptr;
  std::string dir_;
  int fd_ = -1;
  HostPath host_;
  FileIdentity identity_;
};

void WriteFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

const Reported kChanged = {{HostEventKind::kDirectoryChanged, kNode}};

TEST_F(HostEventsTest, AChangedRequestsNameIsReportedOnceItIsWhole) {
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> change;
    Reported want;
  };
  const std::vector<Case> cases = {
      {"a CALDEX.RUN written and closed",
       [](const std::string& dir) { WriteFile(dir + "/CALDEX.RUN", "C:\\CFG\\NODE1.CFG\r\n"); },
       kChanged},
      {"a snapshot request in lower case",
       [](const std::string& dir) { WriteFile(dir + "/cdx00042.req", "x"); }, kChanged},
      {"a request moved in under its name",
       [](const std::string& dir) {
         WriteFile(dir + "/CDX00001.TMP", "x");
         ASSERT_EQ(rename((dir + "/CDX00001.TMP").c_str(), (dir + "/CDX00001.REQ").c_str()), 0);
       },
       kChanged},
      {"a directory made under a request's name",
       [](const std::string& dir) { ASSERT_EQ(mkdir((dir + "/CALDEX.RUN").c_str(), 0755), 0); },
       kChanged},
      {"a name that is no request's",
       [](const std::string& dir) { WriteFile(dir + "/NOTES.TXT", "x"); },
       {}},
      {"a request made and still open for writing",
       [](const std::string& dir) {
         const int fd = open((dir + "/CDX00007.REQ").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0);
         // Left open until the test's end: only its close would say it is whole.
         (void)fd;
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change(dir_);
    EXPECT_EQ(Wait(200), c.want);
    std::system(("rm -rf '" + dir_ + "'/*").c_str());
    Wait(0);  // the removals, which concern no request
  }
}

TEST_F(HostEventsTest, ADirectoryMovedAwayIsReportedGoneOnceAndItsWatchEnds) {
  const std::string moved = dir_ + ".old";
  ASSERT_EQ(rename(dir_.c_str(), moved.c_str()), 0);
  dir_ = moved;
  EXPECT_EQ(Wait(1000), (Reported{{HostEventKind::kDirectoryRemoved, kNode}}));
  events_->Unwatch(kNode);  // as the watcher does: nothing is left to end
  WriteFile(moved + "/CALDEX.RUN", "x");
  EXPECT_EQ(Wait(100), Reported{});
}

TEST_F(HostEventsTest, AChildsOutputItsEndAndAStopAreReported) {
  int pipe_fds[2];
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_TRUE(events_->WatchChildOutput(kThenChild, pipe_fds[0]));
  EXPECT_EQ(Wait(0), Reported{});
  ASSERT_EQ(write(pipe_fds[1], "line\n", 5), 5);
  EXPECT_EQ(Wait(1000), (Reported{{HostEventKind::kChildOutput, kThenChild}}));
  // The watcher gives no pipe once the child's is closed.
  ASSERT_TRUE(events_->WatchChildOutput(kThenChild, kNoHandle));
  EXPECT_EQ(Wait(0), Reported{});
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  EXPECT_EQ(Wait(5000), (Reported{{HostEventKind::kChildEnded, 0}}));
  ASSERT_EQ(waitpid(child, nullptr, 0), child);

  // Blocked since SetUp: only the wait sees them, each stop reported once.
  ASSERT_EQ(raise(SIGTERM), 0);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(Wait(1000), (Reported{{HostEventKind::kStop, 0}}));
}

}  // namespace
}  // namespace caldex
