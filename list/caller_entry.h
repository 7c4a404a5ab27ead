// CALDEX.DAT, the caller list file: a bare sequence of 79-byte records, the
// oldest caller first and the newest last, with no header and no trailer.
//
//   offset  size  field
//   ------  ----  ------------------------------------------------------
//        0     1  node number, unsigned 8-bit
//        1    32  name: counted string of capacity 31
//       33    32  city: counted string of capacity 31
//       65     2  connect rate, unsigned 16-bit little-endian; 0 = local
//       67     6  logon time: counted string of capacity 5, "HH:MM"
//       73     6  logoff time: counted string of capacity 5, "HH:MM"
//       79        (end of record)
//
// Two programs write this record: caldex for each listed caller and
// caldex-convert when it upgrades a list of the older 67-byte records.
#ifndef CALDEX_LIST_CALLER_ENTRY_H_
#define CALDEX_LIST_CALLER_ENTRY_H_

#include <cstddef>
#include <cstdint>

#include "common/counted_string.h"

namespace caldex {

constexpr char kCallerListFile[] = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
constexpr size_t kCallerEntrySize = 79;
constexpr size_t kMaxCallers = 10;

constexpr size_t kEntryNodeOffset = 0;
constexpr size_t kEntryNameOffset = 1;
constexpr size_t kEntryCityOffset = 33;
constexpr size_t kEntryRateOffset = 65;
constexpr size_t kEntryLogonOffset = 67;
constexpr size_t kEntryLogoffOffset = 73;

using EntryText = CountedString<31>;
using TimeText = CountedString<5>;

struct CallerEntry {
  uint8_t node = 0;
  EntryText name;
  EntryText city;
  uint16_t rate = 0;
  TimeText logon;
  TimeText logoff;

  bool operator==(const CallerEntry&) const = default;
};

void EncodeCallerEntry(const CallerEntry& entry, uint8_t* dst);
CallerEntry DecodeCallerEntry(const uint8_t* src);

}  // namespace caldex

#endif  // CALDEX_LIST_CALLER_ENTRY_H_
