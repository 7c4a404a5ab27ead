// USERS.DAT, the board's user file: 256-byte records counted from 1 by the
// user record number of TRIBBS.SYS. The file holds the callers' secrets, so
// it is only ever opened for reading, and only five bytes of the caller's
// record are used:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//      108    21  a counted string whose 10th to 14th characters,
//                 at offsets 118 to 122, hold the logon time "HH:MM"
//      256        (end of record)
//
// The five bytes are taken as they stand, whatever the length byte says.
#ifndef CALDEX_UPDATER_USER_RECORD_H_
#define CALDEX_UPDATER_USER_RECORD_H_

#include <cstddef>
#include <cstdint>

#include "common/failure.h"
#include "list/caller_entry.h"

namespace caldex {

constexpr size_t kUserRecordSize = 256;
constexpr size_t kLogonTimeOffset = 118;
constexpr size_t kLogonTimeSize = 5;
constexpr char kUsersFile[] = "C:\\TRIBBS\\MWORK\\USERS.DAT";

// The logon time held in an encoded 256-byte user record.
TimeText LogonTimeOf(const uint8_t* record);

// Reads record `user_record` (counted from 1) of USERS.DAT into `logon`, the
// logon time; false, with the file in `failure`, when there is no such whole
// record.
bool ReadUserRecord(int16_t user_record, TimeText* logon, Failure* failure);

}  // namespace caldex

#endif  // CALDEX_UPDATER_USER_RECORD_H_
