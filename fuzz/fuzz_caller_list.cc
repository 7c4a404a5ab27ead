// The list decoder over any bytes: encoding what it decoded gives back the
// bytes of the newest ten whole records exactly, adding a caller keeps at
// most ten, and both bulletins render whole within their buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "list/bulletin.h"
#include "list/caller_entry.h"
#include "list/caller_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::CallerList list;
  static uint8_t encoded[caldex::kMaxCallers * caldex::kCallerEntrySize];
  // Twice the bound, so that a bulletin longer than its buffer shows.
  static char bulletin[2 * caldex::kAnsiBufferSize];
  caldex::DecodeCallerList(data, size, &list);

  const size_t records = size / caldex::kCallerEntrySize;
  const size_t kept = records < caldex::kMaxCallers ? records : caldex::kMaxCallers;
  FUZZ_CHECK(list.count == kept);
  const size_t length = caldex::EncodeCallerList(list, encoded);
  FUZZ_CHECK(length == kept * caldex::kCallerEntrySize);
  const uint8_t* newest = data + (records - kept) * caldex::kCallerEntrySize;
  FUZZ_CHECK(length == 0 || std::memcmp(encoded, newest, length) == 0);

  const std::string_view closing = "@MOREON@@MORE@";
  const size_t plain = caldex::RenderPlainBulletin(list, bulletin, sizeof(bulletin));
  FUZZ_CHECK(plain <= caldex::kPlainBufferSize);
  FUZZ_CHECK(std::string_view(bulletin, plain).ends_with(closing));
  const size_t ansi = caldex::RenderAnsiBulletin(list, bulletin, sizeof(bulletin));
  FUZZ_CHECK(ansi <= caldex::kAnsiBufferSize);
  FUZZ_CHECK(std::string_view(bulletin, ansi).ends_with(closing));

  caldex::CallerEntry entry;
  entry.name.Assign("FUZZ");
  caldex::AddCaller(&list, entry);
  FUZZ_CHECK(list.count == (kept < caldex::kMaxCallers ? kept + 1 : caldex::kMaxCallers));
  FUZZ_CHECK(list.slots[list.count - 1] == entry);
  return 0;
}
