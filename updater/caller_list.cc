/*
 * Moves the caller list between its file and memory and adds the current caller to it.
 * LoadCallerList fills both the list and a CallerListFile, and SaveCallerList needs that same
 * CallerListFile, so the load has to come first. In between, AddCaller takes the entry that
 * BuildCallerEntry makes. Slots run oldest first, which lets NewestName take the last one in use
 * and AddCaller drop slot 0.
 */
#include "updater/caller_list.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/console.h"
#include "updater/messages.h"

namespace caldex {
namespace {

constexpr size_t kListBytes = kMaxCallers * kCallerEntrySize;

}  // namespace

void DecodeCallerList(const uint8_t* data, size_t size, CallerList* list) {
  *list = CallerList();
  size_t records = size / kCallerEntrySize;
  // With twelve whole records and a limit of ten, first is 2 and records 2 to 11 land in slots 0
  // to 9. The division has already dropped a partial record at the end.
  const size_t first = records > kMaxCallers ? records - kMaxCallers : 0;
  records -= first;
  for (size_t i = 0; i < records; ++i) {
    list->slots[i] = DecodeCallerEntry(data + (first + i) * kCallerEntrySize);
  }
  list->count = static_cast<uint8_t>(records);
}

size_t EncodeCallerList(const CallerList& list, uint8_t* out) {
  for (size_t i = 0; i < list.count; ++i)
    EncodeCallerEntry(list.slots[i], out + i * kCallerEntrySize);
  return list.count * kCallerEntrySize;
}

bool LoadCallerList(CallerList* list, CallerListFile* file, Failure* failure) {
  ResolvedPath opened;
  const int fd =
      OpenBoardFile(kCallerListFile, O_RDWR | O_CREAT | kOpenFlags, 0666, &opened, &file->place);
  if (fd < 0) {
    *failure = Failure::OpenFailed(kCallerListName, kCallerListFile, opened);
    return false;
  }
  file->attributes = AttributesOf(fd);
  const off_t size = file->attributes.size;
  // Only the newest ten whole records are read, however long the file is.
  const off_t records = size / static_cast<off_t>(kCallerEntrySize);
  const off_t max_records = static_cast<off_t>(kMaxCallers);
  const off_t first = records > max_records ? records - max_records : 0;
  uint8_t bytes[kListBytes];
  // At most kMaxCallers records, so the read cannot overrun `bytes`.
  const size_t wanted = static_cast<size_t>(records - first) * kCallerEntrySize;
  const size_t got = ReadAt(fd, bytes, wanted, first * static_cast<off_t>(kCallerEntrySize));
  close(fd);
  // Decodes `got` bytes, not `wanted`: after a short read the rest of the buffer is uninitialised.
  DecodeCallerList(bytes, got, list);
  return true;
}

const EntryText* NewestName(const CallerList& list) {
  // The pointer leads into the list itself, so once AddCaller shifts a full list it shows a
  // different name.
  return list.count == 0 ? nullptr : &list.slots[list.count - 1].name;
}

CallerEntry BuildCallerEntry(const Config& config, const DoorInfo& door, const TimeText& logon,
                             const TimeText& logoff) {
  const bool by_alias =
      UpperCopy(config.name_mode).view() == "ALIAS" && !door.alias.empty() && door.alias[0] != ' ';
  CallerEntry entry;
  entry.node = door.node;
  entry.name.Assign(by_alias ? door.alias.view() : door.name.view());
  entry.city.Assign(door.city.view());
  // Only the low 16 bits fit the entry: 115200 is kept as 49664.
  entry.rate = static_cast<uint16_t>(door.rate & 0xFFFF);
  entry.logon.Assign(logon.view());
  entry.logoff.Assign(logoff.view());
  return entry;
}

void AddCaller(CallerList* list, const CallerEntry& entry) {
  if (list->count < kMaxCallers) {
    list->slots[list->count++] = entry;
    return;
  }
  // Going upwards, each slot is copied down before it is overwritten; the count stays at ten.
  for (size_t i = 1; i < kMaxCallers; ++i) list->slots[i - 1] = list->slots[i];
  list->slots[kMaxCallers - 1] = entry;
}

bool SaveCallerList(const CallerList& list, const CallerListFile& file, Locking locking,
                    Failure* failure) {
  uint8_t bytes[kListBytes];
  const size_t size = EncodeCallerList(list, bytes);
  // Rewriting in place is safe only among runs that take turns: without the
  // lock another run may be reading the list, or replacing it, meanwhile.
  const InPlaceRewrite in_place =
      locking == Locking::kHoldingLock ? InPlaceRewrite::kAllowed : InPlaceRewrite::kRefused;
  if (ReplaceFileContents(file.place, bytes, size, file.attributes, locking, in_place) ==
      ReplaceResult::kFailed) {
    *failure = Failure::FileError(kCallerListName);
    return false;
  }
  return true;
}

}  // namespace caldex
