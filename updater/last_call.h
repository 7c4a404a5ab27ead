// LASTCALL.FD, one 224-byte record naming the last caller, read by other
// software on the board. Only the texts of the two name and the two city
// fields are written (length byte and characters); every other byte of an
// existing file is carried over, and a new file has zeros there.
//
//   offset  size  field
//   ------  ----  ------------------------------------------
//        0    31  name: counted string of capacity 30
//       31    41  city: counted string of capacity 40
//       72    12  numbers, carried over
//       84    31  name again: counted string of capacity 30
//      115    41  city again: counted string of capacity 40
//      156    68  numbers, carried over
//      224        (end of record)
//
// The name is always the caller's name from TRIBBS.SYS, never the alias.
#ifndef CALDEX_UPDATER_LAST_CALL_H_
#define CALDEX_UPDATER_LAST_CALL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/failure.h"
#include "updater/config.h"
#include "updater/door_info.h"

namespace caldex {

constexpr size_t kLastCallSize = 224;
constexpr size_t kLastCallNameOffset = 0;
constexpr size_t kLastCallCityOffset = 31;
constexpr size_t kLastCallSecondNameOffset = 84;
constexpr size_t kLastCallSecondCityOffset = 115;
constexpr size_t kLastCallNameCapacity = 30;
constexpr size_t kLastCallCityCapacity = 40;

// Puts name and city into both parts of an encoded record.
void StoreLastCaller(uint8_t* record, std::string_view name, std::string_view city);

// Refreshes LASTCALL.FD in the directory of configuration line 5. A missing
// file is said and created; false, with the line in `failure`, when it
// cannot be created.
bool UpdateLastCall(const Config& config, const DoorInfo& door, Locking locking, Failure* failure);

// True when configuration line 5 switches the update off ("FD OFF" in any
// letter case, the whole line).
bool LastCallSwitchedOff(const Config& config);

}  // namespace caldex

#endif  // CALDEX_UPDATER_LAST_CALL_H_
