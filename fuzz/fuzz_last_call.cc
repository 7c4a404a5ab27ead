// Writing name and city into a 224-byte LASTCALL.FD record: the input is the
// old record followed by the two texts (split at the first NUL). Only the
// length bytes and characters of the four text fields may change; every
// other byte, the carried numbers above all, stays as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "updater/last_call.h"

namespace {

// Checks one field of `capacity` written with `text`; marks its bytes as
// allowed to change.
void CheckField(const uint8_t* after, size_t offset, size_t capacity, std::string_view text,
                bool* written) {
  const size_t length = text.size() < capacity ? text.size() : capacity;
  FUZZ_CHECK(after[offset] == length);
  FUZZ_CHECK(length == 0 || std::memcmp(after + offset + 1, text.data(), length) == 0);
  for (size_t i = 0; i <= length; ++i) written[offset + i] = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < caldex::kLastCallSize) return 0;
  uint8_t record[caldex::kLastCallSize];
  std::memcpy(record, data, sizeof(record));
  const std::string_view rest(reinterpret_cast<const char*>(data) + sizeof(record),
                              size - sizeof(record));
  const size_t split = rest.find('\0');
  const std::string_view name = rest.substr(0, split);
  const std::string_view city =
      split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

  caldex::StoreLastCaller(record, name, city);
  bool written[caldex::kLastCallSize] = {};
  CheckField(record, caldex::kLastCallNameOffset, caldex::kLastCallNameCapacity, name, written);
  CheckField(record, caldex::kLastCallCityOffset, caldex::kLastCallCityCapacity, city, written);
  CheckField(record, caldex::kLastCallSecondNameOffset, caldex::kLastCallNameCapacity, name,
             written);
  CheckField(record, caldex::kLastCallSecondCityOffset, caldex::kLastCallCityCapacity, city,
             written);
  for (size_t i = 0; i < caldex::kLastCallSize; ++i) {
    if (!written[i]) FUZZ_CHECK(record[i] == data[i]);
  }
  return 0;
}
