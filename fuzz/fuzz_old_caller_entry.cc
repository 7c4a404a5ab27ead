// The converter's reading of old records over any bytes: an old record
// decodes into fields that the tests' encoder writes back as the same 67
// bytes, and every converted record is a well-formed new one carrying the
// old node, rate and texts, with both times "00:00".
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/conversion.h"
#include "converter/old_caller_entry.h"
#include "fuzz/fuzz_check.h"
#include "list/caller_entry.h"
#include "tests/old_caller_entry_writer.h"

namespace {

// A counted field of capacity 31 as the converter writes it from `old`.
void CheckText(const uint8_t* field, const uint8_t* old) {
  const size_t length = old[0] < 31 ? old[0] : 31;
  FUZZ_CHECK(field[0] == length);
  FUZZ_CHECK(std::memcmp(field + 1, old + 1, length) == 0);
  for (size_t i = length; i < 31; ++i) FUZZ_CHECK(field[1 + i] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= caldex::kOldCallerEntrySize) {
    uint8_t encoded[caldex::kOldCallerEntrySize];
    caldex::testing::EncodeOldCallerEntry(caldex::DecodeOldCallerEntry(data), encoded);
    FUZZ_CHECK(std::memcmp(encoded, data, sizeof(encoded)) == 0);
  }

  static uint8_t converted[caldex::kMaxCallers * caldex::kCallerEntrySize];
  const size_t length = caldex::ConvertRecords(data, size, converted, sizeof(converted));
  const size_t old_records = size / caldex::kOldCallerEntrySize;
  const size_t expected = old_records < caldex::kMaxCallers ? old_records : caldex::kMaxCallers;
  FUZZ_CHECK(length == expected * caldex::kCallerEntrySize);
  for (size_t i = 0; i < expected; ++i) {
    const uint8_t* out = converted + i * caldex::kCallerEntrySize;
    const uint8_t* old = data + i * caldex::kOldCallerEntrySize;
    FUZZ_CHECK(out[caldex::kEntryNodeOffset] == old[caldex::kOldEntryNodeOffset]);
    FUZZ_CHECK(std::memcmp(out + caldex::kEntryRateOffset, old + caldex::kOldEntryRateOffset, 2) ==
               0);
    CheckText(out + caldex::kEntryNameOffset, old + caldex::kOldEntryNameOffset);
    CheckText(out + caldex::kEntryCityOffset, old + caldex::kOldEntryCityOffset);
    FUZZ_CHECK(std::memcmp(out + caldex::kEntryLogonOffset,
                           "\x05"
                           "00:00",
                           6) == 0);
    FUZZ_CHECK(std::memcmp(out + caldex::kEntryLogoffOffset,
                           "\x05"
                           "00:00",
                           6) == 0);
  }
  return 0;
}
