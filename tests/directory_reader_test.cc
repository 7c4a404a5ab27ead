// Reading a directory's names through a fixed buffer.
#include "common/directory_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

std::multiset<std::string> NamesIn(const std::string& path) {
  std::multiset<std::string> names;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DirectoryReader reader(fd);
  std::string_view name;
  while (reader.Next(&name)) names.insert(std::string(name));
  close(fd);
  return names;
}

// Far more names than one read of the buffer takes, of every length up to
// the longest a name may have: each comes exactly once, whole.
TEST(DirectoryReader, EveryNameOnceAcrossManyReads) {
  TempBoard board;
  const std::string dir = board.root() + "/many";
  fs::create_directories(dir);
  std::multiset<std::string> expected = {".", ".."};
  for (int i = 0; i < 600; ++i) {
    std::string name = std::to_string(i) + "-" + std::string(static_cast<size_t>(i % 250), 'n');
    std::ofstream(dir + "/" + name) << i;
    expected.insert(name);
  }
  EXPECT_EQ(NamesIn(dir), expected);
  fs::create_directories(board.root() + "/empty");
  EXPECT_EQ(NamesIn(board.root() + "/empty"), (std::multiset<std::string>{".", ".."}));
}

TEST(DirectoryReader, AFileIsNoDirectory) {
  TempBoard board;
  board.Write(board.root() + "/plain", "x");
  const int fd = open((board.root() + "/plain").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  DirectoryReader reader(fd);
  std::string_view name;
  EXPECT_FALSE(reader.Next(&name));
  close(fd);
}

}  // namespace
}  // namespace caldex::testing
