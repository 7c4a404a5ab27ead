#include "converter/old_caller_entry.h"

#include "common/coding.h"

namespace caldex {

static_assert(kOldEntryRateOffset + 2 == kOldCallerEntrySize);
// The old record is the start of the new one, field for field.
static_assert(kOldEntryNameOffset == kEntryNameOffset && kOldEntryCityOffset == kEntryCityOffset &&
              kOldEntryRateOffset == kEntryRateOffset && kOldCallerEntrySize == kEntryLogonOffset);

OldCallerEntry DecodeOldCallerEntry(const uint8_t* src) {
  OldCallerEntry entry;
  entry.node = src[kOldEntryNodeOffset];
  entry.name = EntryText::Decode(src + kOldEntryNameOffset);
  entry.city = EntryText::Decode(src + kOldEntryCityOffset);
  entry.rate = DecodeFixed16(src + kOldEntryRateOffset);
  return entry;
}

}  // namespace caldex
