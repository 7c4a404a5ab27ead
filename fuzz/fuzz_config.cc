// The configuration reader over any bytes, under the sanitizers: reading the
// same bytes twice gives the same values, so no state is left behind.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_check.h"
#include "updater/config.h"
#include "updater/text_file.h"

namespace {

bool SameConfig(const caldex::Config& a, const caldex::Config& b) {
  return a.door_directory == b.door_directory && a.min_security == b.min_security &&
         a.max_security == b.max_security && a.name_mode == b.name_mode &&
         a.last_call_directory == b.last_call_directory &&
         a.plain_bulletin_path == b.plain_bulletin_path &&
         a.ansi_bulletin_path == b.ansi_bulletin_path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static caldex::Config first;
  static caldex::Config second;
  first = caldex::Config();
  second = caldex::Config();
  caldex::TextReader reader(data, size);
  caldex::ParseConfig(&reader, &first);
  caldex::TextReader again(data, size);
  caldex::ParseConfig(&again, &second);
  FUZZ_CHECK(SameConfig(first, second));
  // Joining the longest texts into a path stays within its buffer.
  (void)caldex::JoinDosPath(first.door_directory, "\\TRIBBS.SYS");
  return 0;
}
