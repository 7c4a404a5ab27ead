#include "list/caller_list.h"

#include "common/board_file.h"

namespace caldex {
namespace {

constexpr size_t kListBytes = kMaxCallers * kCallerEntrySize;

}  // namespace

void DecodeCallerList(const uint8_t* data, size_t size, CallerList* list) {
  *list = CallerList();
  size_t records = size / kCallerEntrySize;
  const size_t first = records > kMaxCallers ? records - kMaxCallers : 0;
  records -= first;
  for (size_t i = 0; i < records; ++i) {
    list->slots[i] = DecodeCallerEntry(data + (first + i) * kCallerEntrySize);
  }
  list->count = static_cast<uint8_t>(records);
}

size_t EncodeCallerList(const CallerList& list, uint8_t* out) {
  for (size_t i = 0; i < list.count; ++i) {
    EncodeCallerEntry(list.slots[i], out + i * kCallerEntrySize);
  }
  return list.count * kCallerEntrySize;
}

ListFileShape ShapeOfListFile(uint64_t size) {
  return ListFileShape{size / kCallerEntrySize, size % kCallerEntrySize};
}

bool ReadNewestCallers(const BoardFile& file, uint64_t size, CallerList* list) {
  const uint64_t records = ShapeOfListFile(size).records;
  const uint64_t first = records > kMaxCallers ? records - kMaxCallers : 0;
  uint8_t bytes[kListBytes];
  const size_t wanted = static_cast<size_t>(records - first) * kCallerEntrySize;
  const size_t got = file.ReadAt(bytes, wanted, first * kCallerEntrySize);
  DecodeCallerList(bytes, got, list);
  return got == wanted;
}

const EntryText* NewestName(const CallerList& list) {
  return list.count == 0 ? nullptr : &list.slots[list.count - 1].name;
}

void AddCaller(CallerList* list, const CallerEntry& entry) {
  if (list->count < kMaxCallers) {
    list->slots[list->count++] = entry;
    return;
  }
  for (size_t i = 1; i < kMaxCallers; ++i) list->slots[i - 1] = list->slots[i];
  list->slots[kMaxCallers - 1] = entry;
}

}  // namespace caldex
