// The caller list record of the 1.x versions, 67 bytes, which the converter
// reads when it upgrades CALDEX.DAT. It is the current 79-byte record without
// the logon and logoff times at its end:
//
//   +------+--------------------+--------------------+------+
//   | node | name               | city               | rate |
//   +------+--------------------+--------------------+------+
//   0      1                    33                   65     67
//
//   offset  size  field
//   ------  ----  ------------------------------------------------------
//        0     1  node number, unsigned 8-bit
//        1    32  name: counted string of capacity 31
//       33    32  city: counted string of capacity 31
//       65     2  connect rate, unsigned 16-bit little-endian; 0 = local
//       67        (end of record)
//
// An old list file is a bare sequence of these records, at most ten.
#ifndef CALDEX_CONVERTER_OLD_CALLER_ENTRY_H_
#define CALDEX_CONVERTER_OLD_CALLER_ENTRY_H_

#include <cstddef>
#include <cstdint>

#include "list/caller_entry.h"

namespace caldex {

constexpr size_t kOldCallerEntrySize = 67;

constexpr size_t kOldEntryNodeOffset = 0;
constexpr size_t kOldEntryNameOffset = 1;
constexpr size_t kOldEntryCityOffset = 33;
constexpr size_t kOldEntryRateOffset = 65;

struct OldCallerEntry {
  uint8_t node = 0;
  EntryText name;
  EntryText city;
  uint16_t rate = 0;

  bool operator==(const OldCallerEntry&) const = default;
};

OldCallerEntry DecodeOldCallerEntry(const uint8_t* src);

}  // namespace caldex

#endif  // CALDEX_CONVERTER_OLD_CALLER_ENTRY_H_
