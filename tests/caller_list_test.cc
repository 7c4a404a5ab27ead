#include "list/caller_list.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace caldex
