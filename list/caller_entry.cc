#include "list/caller_entry.h"

#include "common/coding.h"

namespace caldex {

void EncodeCallerEntry(const CallerEntry& entry, uint8_t* dst) {
  dst[kEntryNodeOffset] = entry.node;
  entry.name.Encode(dst + kEntryNameOffset);
  entry.city.Encode(dst + kEntryCityOffset);
  EncodeFixed16(dst + kEntryRateOffset, entry.rate);
  entry.logon.Encode(dst + kEntryLogonOffset);
  entry.logoff.Encode(dst + kEntryLogoffOffset);
}

CallerEntry DecodeCallerEntry(const uint8_t* src) {
  CallerEntry entry;
  entry.node = src[kEntryNodeOffset];
  entry.name = EntryText::Decode(src + kEntryNameOffset);
  entry.city = EntryText::Decode(src + kEntryCityOffset);
  entry.rate = DecodeFixed16(src + kEntryRateOffset);
  entry.logon = TimeText::Decode(src + kEntryLogonOffset);
  entry.logoff = TimeText::Decode(src + kEntryLogoffOffset);
  return entry;
}

}  // namespace caldex
