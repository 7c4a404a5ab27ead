#include "converter/conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

// The decision as a 16-bit DOS program takes it: the record count kept in
// 8 bits, the length in a signed 16-bit value, the products in signed
// 16 bits.
ConversionOutcome WrappedDecision(uint64_t file_length) {
  const auto n = static_cast<uint8_t>(file_length / 67);
  const auto s = static_cast<int16_t>(static_cast<uint16_t>(file_length & 0xFFFF));
  const auto new_bytes = static_cast<int16_t>(n * 79);
  const auto old_bytes = static_cast<int16_t>(n * 67);
  if (s % 79 == 0 && n <= 10) return ConversionOutcome::kAlreadyConverted;
  if (new_bytes < s || old_bytes > s) return ConversionOutcome::kCorrupt;
  if (n > 10) return ConversionOutcome::kTooManyRecords;
  return ConversionOutcome::kConvert;
}

TEST(DecideConversion, AgreesWithTheSixteenBitDecisionWhileNothingWraps) {
  // The record count first wraps at 256 * 67 = 17,152 bytes.
  for (uint64_t length = 0; length < 17152; ++length) {
    ASSERT_EQ(DecideConversion(length), WrappedDecision(length)) << length;
  }
}

TEST(DecideConversion, LongFilesAreLeftAloneInsteadOfDeleted) {
  // A length of 32,768 to 65,535 bytes goes negative in 16 bits: the 16-bit
  // decision deletes such a file unless the wrapped count is at most ten and
  // the negative length a multiple of 79 (34,331 bytes), when it calls it
  // converted.
  for (uint64_t length = 32768; length < 65536; ++length) {
    const ConversionOutcome wrapped = WrappedDecision(length);
    ASSERT_TRUE(wrapped == ConversionOutcome::kCorrupt ||
                wrapped == ConversionOutcome::kAlreadyConverted)
        << length;
  }
  ASSERT_EQ(WrappedDecision(40000), ConversionOutcome::kCorrupt);
  ASSERT_EQ(WrappedDecision(34331), ConversionOutcome::kAlreadyConverted);
  for (uint64_t length :
       {uint64_t{17152}, uint64_t{17153}, uint64_t{20000}, uint64_t{32767}, uint64_t{32768},
        uint64_t{34331}, uint64_t{40000}, uint64_t{65535}, uint64_t{65536}, uint64_t{65536 + 67},
        uint64_t{1} << 40, uint64_t{79} << 40, UINT64_MAX / 2}) {
    EXPECT_EQ(DecideConversion(length), ConversionOutcome::kTooManyRecords) << length;
  }
}

TEST(DecideConversion, OutcomesOfTheLengthsRealFilesHave) {
  for (uint64_t k = 1; k <= 10; ++k) {
    EXPECT_EQ(DecideConversion(67 * k), ConversionOutcome::kConvert) << k;
  }
  for (uint64_t k = 0; k <= 9; ++k) {
    EXPECT_EQ(DecideConversion(79 * k), ConversionOutcome::kAlreadyConverted) << k;
  }
  EXPECT_EQ(DecideConversion(790), ConversionOutcome::kTooManyRecords);
  EXPECT_EQ(DecideConversion(100), ConversionOutcome::kCorrupt);
  for (uint64_t length = 737; length < 2000; ++length) {
    EXPECT_EQ(DecideConversion(length), ConversionOutcome::kTooManyRecords) << length;
  }
}

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

TEST(UpgradeCallerEntry, CopiesTheFieldsAndSetsBothTimes) {
  std::string old = testing::OldListRecord(4, "MARY SMITH", "OMAHA, NE", 28800);
  // Stale bytes after the name, and a city length byte beyond the capacity.
  old[20] = 'x';
  old[33] = static_cast<char>(200);
  old.replace(34, 31, std::string(31, 'C'));
  const CallerEntry entry = UpgradeCallerEntry(DecodeOldCallerEntry(Bytes(old)));

  uint8_t encoded[kCallerEntrySize];
  EncodeCallerEntry(entry, encoded);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(encoded), sizeof(encoded)),
            testing::ListRecord(4, "MARY SMITH", std::string(31, 'C'), 28800, "00:00", "00:00"));
}

TEST(ConvertRecords, WholeRecordsOnlyAndNoMoreThanFit) {
  std::string old;
  std::string expected;
  for (int i = 1; i <= 11; ++i) {
    const std::string name = "CALLER " + std::to_string(i);
    old += testing::OldListRecord(static_cast<uint8_t>(i), name, "CITY",
                                  static_cast<uint16_t>(i * 300));
    expected += testing::ListRecord(static_cast<uint8_t>(i), name, "CITY",
                                    static_cast<uint16_t>(i * 300), "00:00", "00:00");
  }
  uint8_t out[kMaxCallers * kCallerEntrySize];
  // Two records and part of a third.
  EXPECT_EQ(ConvertRecords(Bytes(old), 2 * 67 + 50, out, sizeof(out)), 2 * 79u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2 * 79), expected.substr(0, 2 * 79));
  // Eleven records into room for ten.
  EXPECT_EQ(ConvertRecords(Bytes(old), old.size(), out, sizeof(out)), sizeof(out));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof(out)), expected.substr(0, 790));
  EXPECT_EQ(ConvertRecords(Bytes(old), 66, out, sizeof(out)), 0u);
}

}  // namespace
}  // namespace caldex
