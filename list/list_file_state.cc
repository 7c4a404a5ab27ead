#include "list/list_file_state.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "common/file_ops.h"

namespace caldex {

ListFileState TakeListFileState(bool with_newest) {
  ListFileState state;
  ResolvedPath resolved;
  const int fd = OpenBoardFile(kCallerListFile, O_RDONLY | kOpenFlags, 0, &resolved);
  if (fd < 0) {
    state.unreadable = errno != ENOENT && errno != ENOTDIR;
    return state;
  }
  struct stat info;
  if (fstat(fd, &info) == 0) {
    state.exists = true;
    state.identity = IdentityOf(info);
    const auto whole = static_cast<off_t>(kCallerEntrySize);
    if (with_newest && S_ISREG(info.st_mode) && info.st_size >= whole) {
      uint8_t record[kCallerEntrySize];
      const off_t last = (info.st_size / whole - 1) * whole;
      if (ReadAt(fd, record, sizeof(record), last) == sizeof(record)) {
        state.newest = DecodeCallerEntry(record);
        state.newest_known = true;
      }
    }
  }
  close(fd);
  return state;
}

bool ListFileChanged(const ListFileState& before, const ListFileState& after) {
  if (before.exists != after.exists || before.unreadable != after.unreadable) return true;
  if (!before.exists) return false;
  return !before.identity.SameAs(after.identity);
}

}  // namespace caldex
