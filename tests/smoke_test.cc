#include <gtest/gtest.h>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

TEST(Smoke, NoArgument) {
  TempBoard board;
  const RunResult run = board.Run({});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\n\nFile Error: NO CONFIG FILE SPECIFIED!\n");
}

TEST(Smoke, ListedRun) {
  TempBoard board;
  const std::string cfg = board.PrepareCaller(DropFile());
  const RunResult run = board.Run({cfg});
  EXPECT_EQ(run.exit_code, 0);
  std::cerr << run.err;
  EXPECT_EQ(board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT")->size(), 79u);
  std::cerr << *board.Read("C:\\BULL\\LAST.TXT");
}

}  // namespace
}  // namespace caldex::testing
