#include "lister/output_file.h"

#include <errno.h>

#include <string_view>

#include "common/board_file.h"
#include "common/dos_path.h"

namespace caldex {

bool WriteOutputFile(const char* path, const char* data, size_t length) {
  const std::string_view target(path);
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  // The page's directory is reached under the board's link rule; the page
  // is a host path, taken as spelled.
  BoardEntry place;
  ResolvedPath resolved;
  if (!LocateHostFile(target, &place, &resolved)) return false;
  // A new file each time, whatever stood there: the mode 0666 less the umask.
  return ReplaceFileContents(place, reinterpret_cast<const uint8_t*>(data), length,
                             ReplacedFileAttributes(), Locking::kWithoutLock,
                             InPlaceRewrite::kRefused,
                             TempNaming::kOwnProcess) == ReplaceResult::kReplaced;
}

}  // namespace caldex
