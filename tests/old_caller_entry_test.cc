#include "converter/old_caller_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/board_fixture.h"
#include "tests/old_caller_entry_writer.h"

namespace caldex {
namespace {

TEST(OldCallerEntry, DecodesAndEncodesAtTheRecordOffsets) {
  std::string record(67, '\0');
  record[0] = static_cast<char>(250);
  record[1] = 8;
  record.replace(2, 8, "JOHN DOE");
  record[33] = 10;
  record.replace(34, 10, "TOPEKA, KS");
  record[65] = static_cast<char>(0x80);  // 9600: low byte first
  record[66] = 0x25;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.data());

  const OldCallerEntry entry = DecodeOldCallerEntry(bytes);
  EXPECT_EQ(entry.node, 250);
  EXPECT_EQ(entry.name.view(), "JOHN DOE");
  EXPECT_EQ(entry.city.view(), "TOPEKA, KS");
  EXPECT_EQ(entry.rate, 9600);

  uint8_t again[kOldCallerEntrySize];
  testing::EncodeOldCallerEntry(entry, again);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), sizeof(again)), record);
}

TEST(OldCallerEntry, IsTheStartOfTheCurrentRecord) {
  // Decoding the first 67 bytes of a current record gives its first fields.
  const std::string current = testing::ListRecord(7, "ANN", "ROME, GA", 14400, "01:02", "03:04");
  const OldCallerEntry entry =
      DecodeOldCallerEntry(reinterpret_cast<const uint8_t*>(current.data()));
  EXPECT_EQ(entry.node, 7);
  EXPECT_EQ(entry.name.view(), "ANN");
  EXPECT_EQ(entry.city.view(), "ROME, GA");
  EXPECT_EQ(entry.rate, 14400);
}

TEST(OldCallerEntry, DamagedRecordsComeBackByteForByte) {
  // Stale bytes after a text and a length byte above the capacity are kept.
  std::string record(67, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(0xA0 + i);
  record[1] = 3;
  record[33] = static_cast<char>(200);
  const OldCallerEntry entry =
      DecodeOldCallerEntry(reinterpret_cast<const uint8_t*>(record.data()));
  EXPECT_EQ(entry.name.size(), 3u);
  EXPECT_EQ(entry.city.size(), 31u);
  uint8_t again[kOldCallerEntrySize];
  testing::EncodeOldCallerEntry(entry, again);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(again), sizeof(again)), record);
}

}  // namespace
}  // namespace caldex
