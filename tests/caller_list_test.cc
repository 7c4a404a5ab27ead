#include "updater/caller_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

std::string Records(int first, int count) {
  std::string bytes;
  for (int i = first; i < first + count; ++i) {
    bytes += testing::ListRecord(static_cast<uint8_t>(i), "CALLER " + std::to_string(i), "CITY",
                                 2400, "10:00", "10:30");
  }
  return bytes;
}

CallerList Decode(const std::string& bytes) {
  CallerList list;
  DecodeCallerList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &list);
  return list;
}

std::string Encode(const CallerList& list) {
  uint8_t bytes[kMaxCallers * kCallerEntrySize];
  return std::string(reinterpret_cast<char*>(bytes), EncodeCallerList(list, bytes));
}

TEST(CallerList, CountsWholeRecordsOnly) {
  const struct {
    size_t size;
    uint8_t count;
  } cases[] = {{0, 0}, {78, 0}, {79, 1}, {80, 1}, {157, 1}, {158, 2}, {790, 10}};
  const std::string bytes = Records(1, 11);
  for (const auto& c : cases) {
    const CallerList list = Decode(bytes.substr(0, c.size));
    EXPECT_EQ(list.count, c.count) << c.size;
    EXPECT_EQ(Encode(list), bytes.substr(0, c.count * 79u)) << c.size;
  }
}

TEST(CallerList, KeepsTheNewestTenOfALongerFile) {
  const CallerList list = Decode(Records(1, 1000));
  ASSERT_EQ(list.count, 10);
  EXPECT_EQ(Encode(list), Records(991, 10));
}

TEST(CallerList, AddCallerRollsOverAtTen) {
  CallerList list = Decode(Records(1, 10));
  CallerEntry newest;
  newest.name.Assign("NEW");
  AddCaller(&list, newest);
  EXPECT_EQ(list.count, 10);
  EXPECT_EQ(Encode(list).substr(0, 9 * 79), Records(2, 9));
  EXPECT_EQ(list.slots[9], newest);
  EXPECT_EQ(NewestName(list)->view(), "NEW");

  CallerList empty;
  EXPECT_EQ(NewestName(empty), nullptr);
  AddCaller(&empty, newest);
  EXPECT_EQ(empty.count, 1);
}

TEST(BuildCallerEntry, ListsTheAliasOnlyWhenItIsUsable) {
  const struct {
    const char* mode;
    const char* alias;
    const char* listed;
  } cases[] = {
      {"ALIAS", "SHADOW", "SHADOW"},    {"alias", "SHADOW", "SHADOW"},
      {"AlIaS", "SHADOW", "SHADOW"},    {"ALIAS", "", "JOHN DOE"},
      {"ALIAS", " SHADOW", "JOHN DOE"}, {"NAME", "SHADOW", "JOHN DOE"},
      {"ALIA", "SHADOW", "JOHN DOE"},   {"", "SHADOW", "JOHN DOE"},
  };
  for (const auto& c : cases) {
    Config config;
    config.name_mode.Assign(c.mode);
    DoorInfo door;
    door.name.Assign("JOHN DOE");
    door.alias.Assign(c.alias);
    EXPECT_EQ(BuildCallerEntry(config, door, TimeText("01:00"), TimeText("02:00")).name.view(),
              c.listed)
        << c.mode << " / '" << c.alias << "'";
  }
}

TEST(BuildCallerEntry, BuildsAWholeRecordWithZerosAfterTheTexts) {
  Config config;
  DoorInfo door;
  door.name.Assign("JOHN DOE");
  door.city.Assign("TOPEKA, KS");
  door.node = 42;
  door.rate = 115200;  // kept as its low 16 bits: 49664
  uint8_t bytes[kCallerEntrySize];
  EncodeCallerEntry(BuildCallerEntry(config, door, TimeText("08:15"), TimeText("09:05")), bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), sizeof(bytes)),
            testing::ListRecord(42, "JOHN DOE", "TOPEKA, KS", 49664, "08:15", "09:05"));
}

}  // namespace
}  // namespace caldex

namespace caldex {
namespace {

// Without its directory the list can be neither opened nor created.
TEST(LoadCallerList, NoDirectoryIsTheListsLine) {
  testing::MappedBoard board;
  std::filesystem::remove_all(board.Host("C:\\TRIBBS\\MWORK"));
  CallerList list;
  CallerListFile file;
  Failure failure;
  EXPECT_FALSE(LoadCallerList(&list, &file, &failure));
  EXPECT_TRUE(failure.is_file_error());
  EXPECT_EQ(failure.text(), "CALDEX.DAT");
}

// Without the lock a temporary file that is there belongs to another run:
// the save fails and says so, leaving the list as it was.
TEST(SaveCallerList, ATemporaryFileOfAnotherRunFailsTheSaveWithoutTheLock) {
  testing::MappedBoard board;
  CallerList list;
  CallerListFile file;
  Failure failure;
  ASSERT_TRUE(LoadCallerList(&list, &file, &failure));
  board.Write("C:\\TRIBBS\\MWORK\\CALDEX.$$$", "another run's");
  list.count = 1;
  EXPECT_FALSE(SaveCallerList(list, file, Locking::kWithoutLock, &failure));
  EXPECT_EQ(failure.text(), "CALDEX.DAT");
  EXPECT_EQ(board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT"), "");
}

}  // namespace
}  // namespace caldex
