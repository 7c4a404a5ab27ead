// The list of the last ten callers, kept in C:\TRIBBS\MWORK\CALDEX.DAT (the
// record layout is in common/caller_entry.h) and shared by all nodes.
//
// The file grows by one record per listed caller until it holds ten, then
// drops the oldest each time. A trailing partial record is ignored and
// disappears at the next save. A file of more than ten records is never
// written by these programs; of one, the newest ten (the last ten records of
// the file) are kept.
#ifndef CALDEX_UPDATER_CALLER_LIST_H_
#define CALDEX_UPDATER_CALLER_LIST_H_

#include <cstddef>
#include <cstdint>

#include "common/caller_entry.h"
#include "common/dos_path.h"
#include "common/failure.h"
#include "common/file_ops.h"
#include "updater/config.h"
#include "updater/door_info.h"

namespace caldex {

// Slots 0..count-1 hold the entries, oldest first; the rest are all zero.
struct CallerList {
  uint8_t count = 0;
  CallerEntry slots[kMaxCallers];
};

// Where the list came from, so that the save replaces the same file.
struct CallerListFile {
  BoardEntry place;
  ReplacedFileAttributes attributes;
};

// Fills `list` from the bytes of a list file: the newest ten whole records.
void DecodeCallerList(const uint8_t* data, size_t size, CallerList* list);
// Encodes the entries in use; returns the number of bytes written to `out`.
size_t EncodeCallerList(const CallerList& list, uint8_t* out);

// Loads CALDEX.DAT, creating it empty without a message when it is missing;
// false, with "CALDEX.DAT" in `failure`, when it can be neither opened nor
// created.
bool LoadCallerList(CallerList* list, CallerListFile* file, Failure* failure);

// The newest entry's name, or nullptr for an empty list.
const EntryText* NewestName(const CallerList& list);

// The entry for the current caller, listed by alias when the name mode is
// "ALIAS" and the alias is not empty and does not begin with a blank.
CallerEntry BuildCallerEntry(const Config& config, const DoorInfo& door, const TimeText& logon,
                             const TimeText& logoff);

// Appends the entry, dropping the oldest when the list holds ten.
void AddCaller(CallerList* list, const CallerEntry& entry);

// Writes the list back in place of the file it was loaded from, through
// CALDEX.$$$, or rewritten in place when that cannot serve and the run holds
// the lock; false, with "CALDEX.DAT" in `failure`, when it cannot be saved.
bool SaveCallerList(const CallerList& list, const CallerListFile& file, Locking locking,
                    Failure* failure);

}  // namespace caldex

#endif  // CALDEX_UPDATER_CALLER_LIST_H_
