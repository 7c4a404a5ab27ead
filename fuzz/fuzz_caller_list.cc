// The list decoder over any bytes: encoding what it decoded gives back the
// bytes of the newest ten whole records exactly, adding a caller keeps at
// most ten, and both bulletins render within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/caller_entry.h"
#include "fuzz/fuzz_check.h"
#include "updater/bulletins.h"
#include "updater/caller_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::CallerList list;
  static uint8_t encoded[caldex::kMaxCallers * caldex::kCallerEntrySize];
  static char bulletin[caldex::kAnsiBufferSize];
  caldex::DecodeCallerList(data, size, &list);

  const size_t records = size / caldex::kCallerEntrySize;
  const size_t kept = records < caldex::kMaxCallers ? records : caldex::kMaxCallers;
  FUZZ_CHECK(list.count == kept);
  const size_t length = caldex::EncodeCallerList(list, encoded);
  FUZZ_CHECK(length == kept * caldex::kCallerEntrySize);
  const uint8_t* newest = data + (records - kept) * caldex::kCallerEntrySize;
  FUZZ_CHECK(length == 0 || std::memcmp(encoded, newest, length) == 0);

  const size_t plain = caldex::RenderPlainBulletin(list, bulletin, caldex::kPlainBufferSize);
  FUZZ_CHECK(plain <= caldex::kPlainBufferSize);
  const size_t ansi = caldex::RenderAnsiBulletin(list, bulletin, sizeof(bulletin));
  FUZZ_CHECK(ansi <= sizeof(bulletin));

  caldex::CallerEntry entry;
  entry.name.Assign("FUZZ");
  caldex::AddCaller(&list, entry);
  FUZZ_CHECK(list.count == (kept < caldex::kMaxCallers ? kept + 1 : caldex::kMaxCallers));
  FUZZ_CHECK(list.slots[list.count - 1] == entry);
  return 0;
}
