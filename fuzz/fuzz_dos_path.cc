// DOS path mapping over any text: a path on a mapped drive always lands
// below that drive's directory, with no "." or ".." left in it, whatever
// the text does to climb out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/dos_path.h"
#include "fuzz/fuzz_check.h"

namespace {

constexpr std::string_view kDriveRoot = "/caldex-fuzz/drive-c";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    setenv("CALDEX_DRIVE_C", "/caldex-fuzz/drive-c", 1);
    ready = true;
  }
  static caldex::MappedPath mapped;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (caldex::MapDosPath(text, &mapped) != caldex::MapResult::kMapped) return 0;
  const std::string_view host = mapped.host.view();
  FUZZ_CHECK(host.substr(0, kDriveRoot.size()) == kDriveRoot);
  FUZZ_CHECK(host.size() == kDriveRoot.size() || host[kDriveRoot.size()] == '/');
  FUZZ_CHECK(mapped.root_length == kDriveRoot.size());
  // Every component below the root is a real name.
  size_t start = kDriveRoot.size() + 1;
  while (start <= host.size()) {
    size_t end = host.find('/', start);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view name = host.substr(start, end - start);
    FUZZ_CHECK(!name.empty() && name != "." && name != "..");
    start = end + 1;
  }
  char display[80];
  const size_t shown = caldex::ExpandPathForDisplay(text, display, sizeof(display));
  FUZZ_CHECK(shown <= sizeof(display));
  return 0;
}
