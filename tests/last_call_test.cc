#include "updater/last_call.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

TEST(StoreLastCaller, WritesOnlyTheTextsOfBothPairs) {
  uint8_t record[kLastCallSize];
  for (size_t i = 0; i < sizeof(record); ++i) record[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
  uint8_t expected[kLastCallSize];
  memcpy(expected, record, sizeof(record));
  const std::string name(31, 'N');  // one character too many
  const std::string city = "TOPEKA, KS";
  StoreLastCaller(record, name, city);

  for (size_t offset : {size_t{0}, size_t{84}}) {
    expected[offset] = 30;
    memset(expected + offset + 1, 'N', 30);
    expected[offset + 31] = 10;
    memcpy(expected + offset + 32, city.data(), city.size());
  }
  EXPECT_EQ(0, memcmp(record, expected, sizeof(record)));
}

TEST(LastCallSwitchedOff, WholeLineInAnyLetterCase) {
  const struct {
    const char* line;
    bool off;
  } cases[] = {{"FD OFF", true},   {"fd off", true}, {"Fd oFf", true},  {"FD OFF ", false},
               {" FD OFF", false}, {"FDOFF", false}, {"C:\\FD", false}, {"", false}};
  for (const auto& c : cases) {
    Config config;
    config.last_call_directory.Assign(c.line);
    EXPECT_EQ(LastCallSwitchedOff(config), c.off) << '"' << c.line << '"';
  }
}

}  // namespace
}  // namespace caldex

namespace caldex {
namespace {

// A directory that is not there: the step says the file is missing, goes
// on to create it, and comes back with the line that ends the run.
TEST(UpdateLastCall, AMissingDirectoryComesBackAsTheInvalidPathLine) {
  testing::MappedBoard board;
  Config config;
  config.last_call_directory.Assign("C:\\NOPE");
  DoorInfo door;
  Failure failure;
  EXPECT_FALSE(UpdateLastCall(config, door, Locking::kHoldingLock, &failure));
  EXPECT_TRUE(failure.is_file_error());
  EXPECT_EQ(failure.text(), "C:\\NOPE\\LASTCALL.FD ...INVALID PATH OR FILENAME!");
}

}  // namespace
}  // namespace caldex
