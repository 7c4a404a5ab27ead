// The updater's own part of the list: the entry it builds for a caller,
// and loading and saving CALDEX.DAT.
#include "updater/caller_list_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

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
