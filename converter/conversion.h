// What caldex-convert does with C:\TRIBBS\MWORK\CALDEX.DAT, and the
// conversion of its records: from the 67-byte records of the 1.x versions
// (converter/old_caller_entry.h) to the 79-byte records of the updater
// (list/caller_entry.h), with both times set to "00:00".
//
// What happens to the file depends on its length alone, taken from the
// opened file before anything changes:
//
//   length in bytes                      outcome
//   -----------------------------------  -------------------------------------
//   79 * k, k = 0..9                     already converted: left alone
//   1-66, 80-133, 159-200, 238-267,      fits neither form (more bytes than
//   317-334, 396-401                     its whole old records would take as
//                                        new ones): deleted
//   any other length up to 736           converted: its whole 67-byte records
//   (67 * k, k = 1..10, among them)      become new ones, the rest is dropped
//   737 and longer (790 = 10 new ones)   more than ten old records: left alone
#ifndef CALDEX_CONVERTER_CONVERSION_H_
#define CALDEX_CONVERTER_CONVERSION_H_

#include <cstddef>
#include <cstdint>

#include "converter/old_caller_entry.h"
#include "list/caller_entry.h"

namespace caldex {

enum class ConversionOutcome {
  kAlreadyConverted,  // whole 79-byte records, at most ten: nothing to do
  kCorrupt,           // fits neither form: the file is deleted
  kTooManyRecords,    // more than ten old records: the file is left as it is
  kConvert,           // at most ten old records, converted
};

// The outcome for a list file of `file_length` bytes.
ConversionOutcome DecideConversion(uint64_t file_length);

// The current record for an old one: node and rate copied, name and city
// copied as texts (a damaged length byte is cut to 31, the bytes after the
// text are zero), logon and logoff "00:00".
CallerEntry UpgradeCallerEntry(const OldCallerEntry& old);

// Converts the whole old records of `old_bytes`, as many as fit in
// `capacity` bytes of `out`; returns the number of bytes written.
size_t ConvertRecords(const uint8_t* old_bytes, size_t old_length, uint8_t* out, size_t capacity);

}  // namespace caldex

#endif  // CALDEX_CONVERTER_CONVERSION_H_
