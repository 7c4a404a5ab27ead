#include "list/network_list.h"

#include <cstring>

#include "common/ascii.h"

namespace caldex {
namespace {

constexpr uint8_t kMagic[4] = {'C', 'X', 'N', 'L'};

void PutLong(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LongAt(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

template <size_t N>
void Decode(const uint8_t* at, CountedString<N>* text) {
  // Taken as text only: a damaged length or bytes below 32 are cleaned
  // where the text is shown.
  size_t length = at[0] < N ? at[0] : N;
  *text = CountedString<N>(std::string_view(reinterpret_cast<const char*>(at + 1), length));
}

bool SameCall(const NetworkCall& a, const NetworkCall& b) {
  return SameIgnoringAsciiCase(a.caller.view(), b.caller.view()) &&
         SameIgnoringAsciiCase(a.board.view(), b.board.view()) && a.date == b.date &&
         a.time == b.time;
}

}  // namespace

NetworkListDecode DecodeNetworkList(const uint8_t* bytes, size_t size, NetworkList* list) {
  *list = NetworkList();
  if (size == 0) return NetworkListDecode::kRead;
  if (size < kNetworkListHeaderSize || std::memcmp(bytes, kMagic, 4) != 0 || bytes[4] != 1)
    return NetworkListDecode::kNotAList;
  list->base_format = bytes[6];
  list->base_identity = LongAt(bytes + 8);
  list->last_read = LongAt(bytes + 12);
  size_t count = bytes[5];
  if (count > kMaxKeptCalls) count = kMaxKeptCalls;
  const size_t whole = (size - kNetworkListHeaderSize) / kNetworkCallSize;
  if (count > whole) count = whole;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* at = bytes + kNetworkListHeaderSize + i * kNetworkCallSize;
    NetworkCall& call = list->calls[i];
    Decode(at + 0, &call.caller);
    Decode(at + 41, &call.board);
    Decode(at + 82, &call.date);
    Decode(at + 91, &call.time);
    Decode(at + 98, &call.location);
    Decode(at + 139, &call.system);
    Decode(at + 180, &call.address);
  }
  list->count = count;
  return NetworkListDecode::kRead;
}

size_t EncodeNetworkList(const NetworkList& list, uint8_t* out) {
  const size_t size = kNetworkListHeaderSize + list.count * kNetworkCallSize;
  std::memset(out, 0, size);
  std::memcpy(out, kMagic, 4);
  out[4] = 1;
  out[5] = static_cast<uint8_t>(list.count);
  out[6] = list.base_format;
  PutLong(out + 8, list.base_identity);
  PutLong(out + 12, list.last_read);
  for (size_t i = 0; i < list.count; ++i) {
    uint8_t* at = out + kNetworkListHeaderSize + i * kNetworkCallSize;
    const NetworkCall& call = list.calls[i];
    call.caller.Encode(at + 0);
    call.board.Encode(at + 41);
    call.date.Encode(at + 82);
    call.time.Encode(at + 91);
    call.location.Encode(at + 98);
    call.system.Encode(at + 139);
    call.address.Encode(at + 180);
  }
  return size;
}

Holding AddNetworkCall(NetworkList* list, const NetworkCall& call, size_t keep) {
  if (keep > kMaxKeptCalls) keep = kMaxKeptCalls;
  if (keep == 0) return Holding::kOlderThanKept;
  for (size_t i = 0; i < list->count; ++i) {
    if (SameCall(list->calls[i], call)) return Holding::kHeld;
  }
  const auto drop_oldest = [list]() {
    for (size_t i = 1; i < list->count; ++i) list->calls[i - 1] = list->calls[i];
    --list->count;
  };
  while (list->count > keep) drop_oldest();
  const int64_t minutes = MinutesOfCall(call);
  // Where it goes: after every call that is not later.
  size_t place = list->count;
  while (place > 0 && MinutesOfCall(list->calls[place - 1]) > minutes) --place;
  if (list->count == keep) {
    if (place == 0) return Holding::kOlderThanKept;
    drop_oldest();
    --place;
  }
  for (size_t i = list->count; i > place; --i) list->calls[i] = list->calls[i - 1];
  list->calls[place] = call;
  ++list->count;
  return Holding::kAdded;
}

}  // namespace caldex
