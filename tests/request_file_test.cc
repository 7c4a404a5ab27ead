// The request file CALDEX.RUN: what counts as a request, what is refused.
#include "watcher/request_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/file_ops.h"
#include "tests/board_fixture.h"

namespace caldex {
namespace {
namespace fs = std::filesystem;

TEST(RequestFileTest, NameMatchesInAnyLetterCaseOnly) {
  for (const char* name : {"CALDEX.RUN", "caldex.run", "Caldex.Run", "cAlDeX.rUn"}) {
    EXPECT_TRUE(IsRequestName(name)) << name;
  }
  for (const char* name : {"CALDEX.RU", "CALDEX.RUN ", "CALDEX.$RN", "XCALDEX.RUN", "CALDEX_RUN",
                           "CALDEX.RUN.BAK", ""}) {
    EXPECT_FALSE(IsRequestName(name)) << name;
  }
}

TEST(RequestFileTest, FirstLineIsTheArgument) {
  struct Case {
    std::string text;
    RequestVerdict verdict;
    std::string argument;
  };
  const std::vector<Case> cases = {
      {"C:\\TRIBBS\\CALDEX\\NODE1.CFG\r\n", RequestVerdict::kRun, "C:\\TRIBBS\\CALDEX\\NODE1.CFG"},
      {"C:\\A.CFG\n", RequestVerdict::kRun, "C:\\A.CFG"},
      {"C:\\A.CFG", RequestVerdict::kRun, "C:\\A.CFG"},
      {"C:\\A.CFG\rsecond line\r\n", RequestVerdict::kRun, "C:\\A.CFG"},
      {"C:\\A.CFG\x1a", RequestVerdict::kRun, "C:\\A.CFG"},
      {"  \tC:\\A B.CFG \t\r\n", RequestVerdict::kRun, "C:\\A B.CFG"},
      {"C:\\\x80\xfe.CFG\r\n", RequestVerdict::kRun, "C:\\\x80\xfe.CFG"},
      {"C:\\A.CFG\r\n\x1b[2J\x07 later lines are not read\r\n", RequestVerdict::kRun, "C:\\A.CFG"},
      {"", RequestVerdict::kEmpty, ""},
      {"\r\n", RequestVerdict::kEmpty, ""},
      {"   \r\nC:\\A.CFG\r\n", RequestVerdict::kEmpty, ""},
      {"\x1a"
       "C:\\A.CFG",
       RequestVerdict::kEmpty, ""},
      {std::string("C:\\A.CFG\r\n\0", 11), RequestVerdict::kBinary, ""},
      {std::string("\0C:\\A.CFG", 9), RequestVerdict::kBinary, ""},
      {"C:\\A\x1b[31m.CFG\r\n", RequestVerdict::kBinary, ""},
      {"C:\\A\x7f.CFG", RequestVerdict::kBinary, ""},
      {"C:\\A\x01.CFG", RequestVerdict::kBinary, ""},
      {std::string(kMaxRequestBytes, 'A'), RequestVerdict::kRun,
       std::string(kMaxRequestBytes, 'A')},
      {std::string(kMaxRequestBytes + 1, 'A'), RequestVerdict::kTooLong, ""},
  };
  static Request request;
  for (const Case& c : cases) {
    EXPECT_EQ(ParseRequestText(c.text.data(), c.text.size(), &request), c.verdict) << c.text;
    EXPECT_EQ(std::string(request.argument_view()), c.argument) << c.text;
    EXPECT_EQ(request.argument[request.argument_length], '\0');
  }
}

class RequestReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/caldex-request-XXXXXX";
    dir_ = mkdtemp(pattern);
    dir_fd_ = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_TRUE(directory_.OpenOwn(dir_));
  }
  void TearDown() override {
    close(dir_fd_);
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  RequestVerdict Read(const std::string& name) {
    ReadRequest(directory_, name.c_str(), &request_);
    return request_.verdict;
  }
  std::string dir_;
  int dir_fd_ = -1;
  BoardDirectory directory_;
  Request request_;
};

TEST_F(RequestReadTest, OnlyASmallRegularFileIsARequest) {
  Write("GOOD", "C:\\A.CFG\r\n");
  Write("BIG", std::string(kMaxRequestBytes + 1, 'A'));
  Write("EMPTY", "");
  fs::create_directory(dir_ + "/DIR");
  ASSERT_EQ(mkfifo((dir_ + "/FIFO").c_str(), 0644), 0);
  fs::create_symlink(dir_ + "/GOOD", dir_ + "/LINK");
  fs::create_symlink(dir_ + "/NOWHERE", dir_ + "/DANGLING");

  EXPECT_EQ(Read("GOOD"), RequestVerdict::kRun);
  EXPECT_EQ(request_.argument_view(), "C:\\A.CFG");
  EXPECT_TRUE(request_.identity_known);
  struct stat info;
  ASSERT_EQ(stat((dir_ + "/GOOD").c_str(), &info), 0);
  EXPECT_TRUE(request_.identity.SameAs(IdentityOf(info)));

  const std::vector<std::pair<std::string, RequestVerdict>> cases = {
      {"BIG", RequestVerdict::kTooLong},       {"EMPTY", RequestVerdict::kEmpty},
      {"DIR", RequestVerdict::kDirectory},     {"FIFO", RequestVerdict::kFifo},
      {"LINK", RequestVerdict::kSymbolicLink}, {"DANGLING", RequestVerdict::kSymbolicLink},
      {"MISSING", RequestVerdict::kGone},
  };
  for (const auto& [name, verdict] : cases) {
    EXPECT_EQ(Read(name), verdict) << name;
    EXPECT_EQ(request_.identity_known, verdict != RequestVerdict::kGone) << name;
    EXPECT_EQ(RefusalText(verdict).empty(), verdict == RequestVerdict::kGone) << name;
  }
  EXPECT_EQ(RefusalText(RequestVerdict::kBinary), "holds binary data");
}

TEST_F(RequestReadTest, RewritingARequestChangesItsIdentity) {
  Write("R", "C:\\A.CFG\r\n");
  ASSERT_EQ(Read("R"), RequestVerdict::kRun);
  const FileIdentity first = request_.identity;
  // The same bytes again, as the next call's batch file writes them.
  timespec later[2] = {{0, UTIME_OMIT}, {first.mtime_seconds + 1, 0}};
  Write("R", "C:\\A.CFG\r\n");
  utimensat(dir_fd_, "R", later, 0);
  ASSERT_EQ(Read("R"), RequestVerdict::kRun);
  EXPECT_FALSE(request_.identity.SameAs(first));
  Write("R", "C:\\B.CFG\r\n\r\n");
  ASSERT_EQ(Read("R"), RequestVerdict::kRun);
  EXPECT_FALSE(request_.identity.SameAs(first));
}

}  // namespace
}  // namespace caldex
