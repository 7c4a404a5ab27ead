// Opening the bulletin files: a failure comes back to the run.
#include "updater/bulletin_files.h"

#include <gtest/gtest.h>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

// The ANSI bulletin is opened first; a plain one that cannot be created
// comes back as its path.
TEST(CreateBulletins, ABulletinThatCannotBeCreatedIsItsPath) {
  testing::MappedBoard board;
  Config config;
  config.ansi_bulletin_path.Assign("C:\\BULL\\LAST.ANS");
  config.plain_bulletin_path.Assign("C:\\NOPE\\LAST.TXT");
  Bulletins bulletins;
  Failure failure;
  EXPECT_FALSE(CreateBulletins(config, &bulletins, &failure));
  EXPECT_EQ(failure.text(), "C:\\NOPE\\LAST.TXT");
  EXPECT_TRUE(board.Exists("C:\\BULL\\LAST.ANS"));
}

}  // namespace
}  // namespace caldex
