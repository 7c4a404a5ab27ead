// CALDEX.DAT as the updater loads and saves it: under the run lock when it
// can be had, creating an empty list on a new board, and replaced whole
// through CALDEX.$$$ at the save.
#ifndef CALDEX_UPDATER_CALLER_LIST_FILE_H_
#define CALDEX_UPDATER_CALLER_LIST_FILE_H_

#include <cstddef>
#include <cstdint>

#include "common/board_file.h"
#include "common/dos_path.h"
#include "common/failure.h"
#include "list/caller_entry.h"
#include "list/caller_list.h"
#include "updater/config.h"
#include "updater/door_info.h"

namespace caldex {

// Where the list came from, so that the save replaces the same file.
struct CallerListFile {
  BoardEntry place;
  ReplacedFileAttributes attributes;
};

// Loads CALDEX.DAT, creating it empty without a message when it is missing;
// false, with "CALDEX.DAT" in `failure`, when it can be neither opened nor
// created.
bool LoadCallerList(CallerList* list, CallerListFile* file, Failure* failure);

// The entry for the current caller, listed by alias when the name mode is
// "ALIAS" and the alias is not empty and does not begin with a blank.
CallerEntry BuildCallerEntry(const Config& config, const DoorInfo& door, const TimeText& logon,
                             const TimeText& logoff);

// Writes the list back in place of the file it was loaded from, through
// CALDEX.$$$, or rewritten in place when that cannot serve and the run holds
// the lock; false, with "CALDEX.DAT" in `failure`, when it cannot be saved.
bool SaveCallerList(const CallerList& list, const CallerListFile& file, Locking locking,
                    Failure* failure);

}  // namespace caldex

#endif  // CALDEX_UPDATER_CALLER_LIST_FILE_H_
