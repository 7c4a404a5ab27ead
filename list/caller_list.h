// The list of the last ten callers as the programs hold it, and its reading
// from CALDEX.DAT (the record layout is in list/caller_entry.h).
//
// The file grows by one record per listed caller until it holds ten, then
// drops the oldest each time. A trailing partial record is ignored and
// disappears at the next save. A file of more than ten records is never
// written by these programs; of one, the newest ten (the last ten records of
// the file) are kept.
#ifndef CALDEX_LIST_CALLER_LIST_H_
#define CALDEX_LIST_CALLER_LIST_H_

#include <cstddef>
#include <cstdint>

#include "common/board_file.h"
#include "list/caller_entry.h"

namespace caldex {

// Slots 0..count-1 hold the entries, oldest first; the rest are all zero.
struct CallerList {
  uint8_t count = 0;
  CallerEntry slots[kMaxCallers];
};

// Fills `list` from the bytes of a list file: the newest ten whole records.
void DecodeCallerList(const uint8_t* data, size_t size, CallerList* list);
// Encodes the entries in use; returns the number of bytes written to `out`.
size_t EncodeCallerList(const CallerList& list, uint8_t* out);

// What a list file of `size` bytes holds: its whole records, and the bytes
// after the last of them.
struct ListFileShape {
  uint64_t records = 0;
  uint64_t stray_bytes = 0;
};
ListFileShape ShapeOfListFile(uint64_t size);

// Reads the newest ten whole records of the open list file of `size` bytes
// into `list`, with one read, however long the file is. False when the file
// gave fewer bytes than its length promised (cut short while it was read);
// `list` then holds the whole records that came.
bool ReadNewestCallers(const BoardFile& file, uint64_t size, CallerList* list);

// The newest entry's name, or nullptr for an empty list.
const EntryText* NewestName(const CallerList& list);

// Appends the entry, dropping the oldest when the list holds ten.
void AddCaller(CallerList* list, const CallerEntry& entry);

}  // namespace caldex

#endif  // CALDEX_LIST_CALLER_LIST_H_
