// TRIBBS.SYS, the door information file the board writes for the caller in
// the node's directory. The first 19 lines are read, one value a line:
//
//   line  read as             kept as
//   ----  ------------------  ----------------------------------------
//      1  integer             user record number, low 16 bits signed
//      2  text, 31            caller's name
//      3  text, 16
//      4  integer             security level, low 16 bits signed
//    5-6  one character
//      7  integer
//      8  text, 13
//      9  text, 31            city
//     10  text, 9
//     11  integer             node number, low 8 bits
//     12  integer
//     13  integer             connect rate, 32 bits (0 = local logon)
//     14  integer
//  15-16  one character
//  17-18  text, 41
//     19  text, 31            alias
//
// A line that does not hold what the table expects reads as empty text or 0.
// The name, city and alias, which the caller typed, lose their control bytes
// (0 to 31 and 127) after the cut to 31 characters.
#ifndef CALDEX_UPDATER_DOOR_INFO_H_
#define CALDEX_UPDATER_DOOR_INFO_H_

#include <cstdint>
#include <string_view>

#include "common/failure.h"
#include "list/caller_entry.h"
#include "updater/config.h"
#include "updater/text_file.h"

namespace caldex {

struct DoorInfo {
  int16_t user_record = 0;
  EntryText name;
  int16_t security = 0;
  EntryText city;
  uint8_t node = 0;
  int32_t rate = 0;
  EntryText alias;
};

void ParseDoorInfo(TextReader* reader, DoorInfo* door);

// Reads "\TRIBBS.SYS" in the door directory, or the file `drop_file` names
// when it is not empty; false, with the file in `failure`, when it cannot be
// opened.
bool ReadDoorInfo(const Config& config, DoorInfo* door, std::string_view drop_file,
                  Failure* failure);

}  // namespace caldex

#endif  // CALDEX_UPDATER_DOOR_INFO_H_
