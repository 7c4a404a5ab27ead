#include "converter/conversion.h"

namespace caldex {

ConversionOutcome DecideConversion(uint64_t file_length) {
  // Both sizes at full width, so that no length wraps into another outcome.
  // At full width the old records never take more than the length, so only
  // the new form's bound can make a file corrupt.
  const uint64_t old_records = file_length / kOldCallerEntrySize;
  if (file_length % kCallerEntrySize == 0 && old_records <= kMaxCallers) {
    return ConversionOutcome::kAlreadyConverted;
  }
  if (old_records * kCallerEntrySize < file_length) return ConversionOutcome::kCorrupt;
  if (old_records > kMaxCallers) return ConversionOutcome::kTooManyRecords;
  return ConversionOutcome::kConvert;
}

CallerEntry UpgradeCallerEntry(const OldCallerEntry& old) {
  CallerEntry entry;
  entry.node = old.node;
  entry.name.Assign(old.name.view());
  entry.city.Assign(old.city.view());
  entry.rate = old.rate;
  entry.logon.Assign("00:00");
  entry.logoff.Assign("00:00");
  return entry;
}

size_t ConvertRecords(const uint8_t* old_bytes, size_t old_length, uint8_t* out, size_t capacity) {
  size_t written = 0;
  for (size_t offset = 0; offset + kOldCallerEntrySize <= old_length;
       offset += kOldCallerEntrySize) {
    if (written + kCallerEntrySize > capacity) break;
    EncodeCallerEntry(UpgradeCallerEntry(DecodeOldCallerEntry(old_bytes + offset)), out + written);
    written += kCallerEntrySize;
  }
  return written;
}

}  // namespace caldex
