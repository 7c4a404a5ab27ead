// The Windows board layer's own test (tests/windows/board_layer_test.cc),
// run under Wine on a board laid out here: a file of two names and the
// user's own link to a directory, which Wine shows to Windows as a hard link
// and a reparse point, and links to files, which it shows as plain files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

namespace fs = std::filesystem;

TEST(WindowsLayerE2e, TheBoardLayerKeepsItsPromisesUnderWine) {
  if (!ProgramsUnderWine()) {
    GTEST_SKIP() << "tests the Windows programs' layer, run only under Wine (CALDEX_TEST_PROGRAMS)";
  }
  TempBoard board;
  fs::create_directories(board.drive_c() + "/DATA");
  board.Write("C:\\DATA\\TWO.DAT", "shared");
  ASSERT_EQ(link(board.Host("C:\\DATA\\TWO.DAT").c_str(), board.Host("C:\\DATA\\ALSO.DAT").c_str()),
            0);
  ASSERT_EQ(symlink("DATA", board.Host("C:\\LINKED").c_str()), 0);
  board.Write("C:\\DATA\\TARGET.DAT", "target");
  ASSERT_EQ(symlink("TARGET.DAT", board.Host("C:\\DATA\\POINTER.DAT").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE.DAT", board.Host("C:\\DATA\\DANGLING.DAT").c_str()), 0);
  const RunResult run = RunCommand({ProgramUnderTest("caldex-board-layer-test")},
                                   board.RunEnvironment(), board.root());
  EXPECT_EQ(run.out, "ok\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.exit_code, 0);
}

// Every open is checked by its handle's final path, so that a junction put
// on the way between the check of a path and its open is refused; a test
// would have to make that swap at the very moment.
TEST(WindowsLayerE2e, AJunctionPutOnTheWayDuringTheOpenIsRefused) {
  GTEST_SKIP() << "Wine makes no junctions, and no test can swap one in between the layer's "
                  "check and its open";
}

}  // namespace
}  // namespace caldex::testing
