#include "updater/door_info.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

DoorInfo Parse(const std::string& text) {
  TextReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  DoorInfo door;
  ParseDoorInfo(&reader, &door);
  return door;
}

TEST(ParseDoorInfo, TakesTheUsedLinesWithTheirCapacities) {
  testing::DropFile drop;
  drop.record = "5";
  drop.name = std::string(40, 'N');
  drop.security = "255";
  drop.city = "TOPEKA, KS";
  drop.node = "300";
  drop.rate = "115200";
  drop.alias = "THE ALIAS";
  const DoorInfo door = Parse(drop.ToText());
  EXPECT_EQ(door.user_record, 5);
  EXPECT_EQ(door.name.view(), std::string(31, 'N'));
  EXPECT_EQ(door.security, 255);
  EXPECT_EQ(door.city.view(), "TOPEKA, KS");
  EXPECT_EQ(door.node, 44);      // the low 8 bits of 300
  EXPECT_EQ(door.rate, 115200);  // whole here; the list keeps the low 16 bits
  EXPECT_EQ(door.alias.view(), "THE ALIAS");
}

// Name, city and alias lose the control bytes 0 to 31 and 127 after the cut
// to 31 characters; code page 437 bytes stay.
TEST(ParseDoorInfo, CallerTextsLoseTheirControlBytesAfterTheCut) {
  testing::DropFile drop;
  drop.name = std::string("\x1b[2J\x1b[HJOHN\x07\x08\x7f DOE", 19) + std::string(20, 'N');
  drop.city = std::string("\0TOPEKA\x1b[5A, KS\x82\xff\x80", 18);
  drop.alias = "\t\x1f\x01";
  const DoorInfo door = Parse(drop.ToText());
  // Of the first 31 bytes, the five control bytes go.
  EXPECT_EQ(door.name.view(), "[2J[HJOHN DOE" + std::string(12, 'N'));
  EXPECT_EQ(door.city.view(), "TOPEKA[5A, KS\x82\xff\x80");
  EXPECT_TRUE(door.alias.empty());
}

TEST(ParseDoorInfo, NumberLines) {
  const struct {
    const char* node;
    const char* rate;
    uint8_t node_value;
    int32_t rate_value;
  } cases[] = {
      {"0", "0", 0, 0},
      {"7", "75", 7, 75},
      {"42", "2400", 42, 2400},
      {"200", "28800", 200, 28800},
      {"$FF", "$E100", 255, 57600},
      {"256", "x", 0, 0},
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    testing::DropFile drop;
    drop.node = c.node;
    drop.rate = c.rate;
    const DoorInfo door = Parse(drop.ToText());
    EXPECT_EQ(door.node, c.node_value) << c.node;
    EXPECT_EQ(door.rate, c.rate_value) << c.rate;
  }
}

TEST(ParseDoorInfo, DamagedLinesDoNotShiftTheLinesAfterThem) {
  // Empty one-character lines, letters on number lines and a very long
  // unused line must leave the alias on line 19 where it is.
  std::string text =
      "x\r\nNAME\r\n" + std::string(1 << 20, 'z') +
      "\r\n\r\n\r\n\r\nseven\r\n\r\nCITY\r\n\r\n3\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nALIAS\r\n";
  const DoorInfo door = Parse(text);
  EXPECT_EQ(door.user_record, 0);
  EXPECT_EQ(door.name.view(), "NAME");
  EXPECT_EQ(door.city.view(), "CITY");
  EXPECT_EQ(door.node, 3);
  EXPECT_EQ(door.alias.view(), "ALIAS");
}

TEST(ParseDoorInfo, ShortOrBinaryFilesLeaveTheRestEmpty) {
  const DoorInfo door = Parse("12\r\nONLY A NAME");
  EXPECT_EQ(door.user_record, 12);
  EXPECT_EQ(door.name.view(), "ONLY A NAME");
  EXPECT_TRUE(door.city.empty());
  EXPECT_EQ(door.rate, 0);

  // Noise must simply not crash or overrun, which the sanitizers watch.
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  (void)Parse(binary);
}

}  // namespace
}  // namespace caldex

namespace caldex {
namespace {

// A drop file that is not there comes back as its path, the snapshot's
// included.
TEST(ReadDoorInfo, AMissingDropFileIsItsPath) {
  testing::MappedBoard board;
  Config config;
  config.door_directory.Assign("C:\\NODE9");
  for (const std::string drop : {"", "C:\\SNAP\\X.SYS"}) {
    DoorInfo door;
    Failure failure;
    EXPECT_FALSE(ReadDoorInfo(config, &door, drop, &failure));
    EXPECT_TRUE(failure.is_file_error());
    EXPECT_EQ(failure.text(), drop.empty() ? "C:\\NODE9\\TRIBBS.SYS" : drop);
  }
}

}  // namespace
}  // namespace caldex
