// The old 67-byte caller list record written back from its fields, for the
// tests and the fuzz target that decode one and compare the bytes: the
// converter itself only reads these records.
#ifndef CALDEX_TESTS_OLD_CALLER_ENTRY_WRITER_H_
#define CALDEX_TESTS_OLD_CALLER_ENTRY_WRITER_H_

#include <cstdint>

#include "common/coding.h"
#include "converter/old_caller_entry.h"

namespace caldex::testing {

inline void EncodeOldCallerEntry(const OldCallerEntry& entry, uint8_t* dst) {
  dst[kOldEntryNodeOffset] = entry.node;
  entry.name.Encode(dst + kOldEntryNameOffset);
  entry.city.Encode(dst + kOldEntryCityOffset);
  EncodeFixed16(dst + kOldEntryRateOffset, entry.rate);
}

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_OLD_CALLER_ENTRY_WRITER_H_
