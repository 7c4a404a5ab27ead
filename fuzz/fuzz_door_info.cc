// The drop-file reader over any bytes: texts within their capacities, and
// the values do not depend on how the bytes arrive.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "updater/door_info.h"
#include "updater/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::DoorInfo first;
  static caldex::DoorInfo second;
  first = caldex::DoorInfo();
  second = caldex::DoorInfo();
  caldex::TextReader reader(data, size);
  caldex::ParseDoorInfo(&reader, &first);
  caldex::TextReader again(data, size);
  caldex::ParseDoorInfo(&again, &second);
  FUZZ_CHECK(first.user_record == second.user_record && first.name == second.name &&
             first.security == second.security && first.city == second.city &&
             first.node == second.node && first.rate == second.rate && first.alias == second.alias);
  FUZZ_CHECK(first.name.length_byte() <= caldex::EntryText::kCapacity);
  FUZZ_CHECK(first.city.length_byte() <= caldex::EntryText::kCapacity);
  FUZZ_CHECK(first.alias.length_byte() <= caldex::EntryText::kCapacity);
  return 0;
}
