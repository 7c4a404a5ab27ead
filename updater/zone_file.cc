#include "updater/zone_file.h"

#include <cstring>
#include <string_view>

#include "updater/tz_rule.h"

namespace caldex {
namespace {

uint32_t DecodeBigEndian32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

int64_t DecodeBigEndian64(const uint8_t* p) {
  const uint64_t high = DecodeBigEndian32(p);
  const uint64_t low = DecodeBigEndian32(p + 4);
  return static_cast<int64_t>((high << 32) | low);
}

int32_t DecodeSigned32(const uint8_t* p) {
  return static_cast<int32_t>(DecodeBigEndian32(p));
}

constexpr size_t kTzifHeaderSize = 44;
constexpr size_t kTypeRecordSize = 6;  // UT offset (4), DST flag (1), name index (1)

// One header and the data block it describes.
struct TzifBlock {
  size_t time_size = 4;  // 4 in the version 1 block, 8 in the later one
  uint32_t utc_indicator_count = 0;
  uint32_t standard_indicator_count = 0;
  uint32_t leap_count = 0;
  uint32_t transition_count = 0;
  uint32_t type_count = 0;
  uint32_t name_bytes = 0;
  const uint8_t* transitions = nullptr;
  const uint8_t* transition_types = nullptr;
  const uint8_t* types = nullptr;
  const uint8_t* leaps = nullptr;
  size_t size = 0;  // header and data

  int64_t TransitionAt(size_t i) const {
    const uint8_t* p = transitions + i * time_size;
    return time_size == 8 ? DecodeBigEndian64(p) : DecodeSigned32(p);
  }
  int32_t TypeOffset(size_t type) const { return DecodeSigned32(types + type * kTypeRecordSize); }
  bool TypeIsDaylight(size_t type) const { return types[type * kTypeRecordSize + 4] != 0; }
  int64_t LeapAt(size_t i) const {
    const uint8_t* p = leaps + i * (time_size + 4);
    return time_size == 8 ? DecodeBigEndian64(p) : DecodeSigned32(p);
  }
  int32_t LeapCorrection(size_t i) const {
    return DecodeSigned32(leaps + i * (time_size + 4) + time_size);
  }
};

// Decodes the header at `data` (with `available` bytes from there on) and
// checks that its data block is there and consistent.
TzifStatus DecodeTzifBlock(const uint8_t* data, size_t available, size_t time_size,
                           TzifBlock* block) {
  if (available < kTzifHeaderSize) return TzifStatus::kIncomplete;
  if (memcmp(data, "TZif", 4) != 0) return TzifStatus::kInvalid;
  *block = TzifBlock();
  block->time_size = time_size;
  block->utc_indicator_count = DecodeBigEndian32(data + 20);
  block->standard_indicator_count = DecodeBigEndian32(data + 24);
  block->leap_count = DecodeBigEndian32(data + 28);
  block->transition_count = DecodeBigEndian32(data + 32);
  block->type_count = DecodeBigEndian32(data + 36);
  block->name_bytes = DecodeBigEndian32(data + 40);
  const uint32_t counts[] = {block->utc_indicator_count, block->standard_indicator_count,
                             block->leap_count,          block->transition_count,
                             block->type_count,          block->name_bytes};
  // Counts this large cannot fit the buffer; checking them first keeps the
  // sizes below from overflowing.
  for (uint32_t count : counts) {
    if (count > kZoneFileCapacity) return TzifStatus::kInvalid;
  }
  if (block->type_count == 0 || block->type_count > 256 || block->name_bytes == 0 ||
      (block->utc_indicator_count != 0 && block->utc_indicator_count != block->type_count) ||
      (block->standard_indicator_count != 0 &&
       block->standard_indicator_count != block->type_count)) {
    return TzifStatus::kInvalid;
  }
  size_t at = kTzifHeaderSize;
  block->transitions = data + at;
  at += block->transition_count * time_size;
  block->transition_types = data + at;
  at += block->transition_count;
  block->types = data + at;
  at += block->type_count * kTypeRecordSize;
  at += block->name_bytes;
  block->leaps = data + at;
  at += block->leap_count * (time_size + 4);
  at += block->standard_indicator_count + block->utc_indicator_count;
  block->size = at;
  if (available < at) return TzifStatus::kIncomplete;
  for (size_t i = 0; i < block->transition_count; ++i) {
    if (block->transition_types[i] >= block->type_count) return TzifStatus::kInvalid;
  }
  return TzifStatus::kValid;
}

// The block to use (the 64-bit one of version 2 and later) and the footer's
// POSIX rule, empty when there is none.
struct TzifZone {
  TzifBlock block;
  std::string_view footer;
};

TzifStatus DecodeTzif(const uint8_t* data, size_t size, TzifZone* zone) {
  TzifBlock first;
  const TzifStatus status = DecodeTzifBlock(data, size, 4, &first);
  if (status != TzifStatus::kValid) return status;
  zone->footer = std::string_view();
  if (data[4] == '\0') {
    zone->block = first;
    return TzifStatus::kValid;
  }
  const TzifStatus second_status =
      DecodeTzifBlock(data + first.size, size - first.size, 8, &zone->block);
  if (second_status != TzifStatus::kValid) return second_status;
  // The footer: a newline, the POSIX rule, a newline.
  const size_t footer_start = first.size + zone->block.size;
  if (size == footer_start) return TzifStatus::kIncomplete;
  if (data[footer_start] != '\n') return TzifStatus::kInvalid;
  const char* rule = reinterpret_cast<const char*>(data + footer_start + 1);
  const size_t left = size - footer_start - 1;
  const void* end = memchr(rule, '\n', left);
  if (end == nullptr) return TzifStatus::kIncomplete;
  zone->footer = std::string_view(rule, static_cast<size_t>(static_cast<const char*>(end) - rule));
  return TzifStatus::kValid;
}

int32_t LeapCorrectionAt(const TzifBlock& block, int64_t unix_seconds) {
  for (size_t i = block.leap_count; i > 0; --i) {
    if (unix_seconds >= block.LeapAt(i - 1)) return block.LeapCorrection(i - 1);
  }
  return 0;
}

int32_t ZoneOffsetAt(const TzifZone& zone, int64_t unix_seconds) {
  const TzifBlock& block = zone.block;
  const size_t count = block.transition_count;
  int32_t footer_offset = 0;
  const bool use_footer =
      !zone.footer.empty() && PosixRuleOffsetAt(zone.footer, unix_seconds, &footer_offset);
  if (count == 0 && use_footer) return footer_offset;
  if (count == 0 || unix_seconds < block.TransitionAt(0)) {
    // Before the first change: the first standard-time type, as the C
    // library takes it, or type 0 when all are daylight time.
    for (size_t type = 0; type < block.type_count; ++type) {
      if (!block.TypeIsDaylight(type)) return block.TypeOffset(type);
    }
    return block.TypeOffset(0);
  }
  if (unix_seconds >= block.TransitionAt(count - 1)) {
    if (use_footer) return footer_offset;
    return block.TypeOffset(block.transition_types[count - 1]);
  }
  // The last transition at or before the instant.
  size_t low = 0;
  size_t high = count - 1;
  while (high - low > 1) {
    const size_t middle = low + (high - low) / 2;
    if (block.TransitionAt(middle) <= unix_seconds) {
      low = middle;
    } else {
      high = middle;
    }
  }
  return block.TypeOffset(block.transition_types[low]);
}

}  // namespace

TzifStatus CheckTzif(const uint8_t* data, size_t size) {
  TzifZone zone;
  return DecodeTzif(data, size, &zone);
}

bool TzifOffsetAt(const uint8_t* data, size_t size, int64_t unix_seconds,
                  int32_t* utc_offset_seconds) {
  TzifZone zone;
  if (DecodeTzif(data, size, &zone) != TzifStatus::kValid) return false;
  // A damaged file may hold any 32-bit offset; real ones stay within a day
  // and two hours of UTC, leap seconds included.
  const int64_t offset = int64_t{ZoneOffsetAt(zone, unix_seconds)} -
                         int64_t{LeapCorrectionAt(zone.block, unix_seconds)};
  constexpr int64_t kLimit = int64_t{26} * 3600;
  if (offset < -kLimit || offset > kLimit) return false;
  *utc_offset_seconds = static_cast<int32_t>(offset);
  return true;
}

}  // namespace caldex
