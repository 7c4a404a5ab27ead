#include "lister/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/link_rule.h"
#include "common/slice.h"
#include "lister/output_buffer.h"

namespace caldex {
namespace {

constexpr int kTempAttempts = 16;

bool TempNameFor(std::string_view target, unsigned attempt, char* temp, size_t capacity) {
  char suffix[32];
  OutputBuffer number(suffix, sizeof(suffix));
  number.PutChar('.');
  number.PutNumber(static_cast<uint64_t>(getpid()));
  if (attempt > 0) {
    number.PutChar('-');
    number.PutNumber(attempt);
  }
  const std::string_view tail = number.view();
  if (1 + target.size() + tail.size() >= capacity) return false;
  temp[0] = '.';
  memcpy(temp + 1, target.data(), target.size());
  memcpy(temp + 1 + target.size(), tail.data(), tail.size());
  temp[1 + target.size() + tail.size()] = '\0';
  return true;
}

}  // namespace

bool WriteOutputFile(const char* path, const char* data, size_t length) {
  const std::string_view target(path);
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  // The page's directory is reached under the board's link rule, and every
  // name in it is used through its descriptor.
  MappedPath mapped;
  if (!mapped.host.Assign(target)) {
    errno = ENAMETOOLONG;
    return false;
  }
  mapped.root_length = mapped.host.size();
  BoardEntry place;
  ResolvedPath resolved;
  if (!LocateUnderLinkRule(mapped, false, &place, &resolved)) return false;
  const int directory = place.directory();
  char temp[kMaxNameLength + 1];
  int fd = -1;
  for (unsigned attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    if (!TempNameFor(place.name(), attempt, temp, sizeof(temp))) {
      errno = ENAMETOOLONG;
      return false;
    }
    fd = openat(directory, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, length);
  int saved_errno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && renameat(directory, temp, directory, place.name()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    unlinkat(directory, temp, 0);
    errno = saved_errno;
  }
  return ok;
}

}  // namespace caldex
