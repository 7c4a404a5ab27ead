#include "lister/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string_view>

#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/slice.h"
#include "lister/output_buffer.h"

namespace caldex {
namespace {

constexpr int kTempAttempts = 16;

bool TempPathFor(std::string_view target, unsigned attempt, HostPath* temp) {
  const size_t slash = target.rfind('/');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  char suffix[32];
  OutputBuffer number(suffix, sizeof(suffix));
  number.PutChar('.');
  number.PutNumber(static_cast<uint64_t>(getpid()));
  if (attempt > 0) {
    number.PutChar('-');
    number.PutNumber(attempt);
  }
  return temp->Assign(Slice(target, 0, name_start)) && temp->Append(".") &&
         temp->Append(Slice(target, name_start)) && temp->Append(number.view());
}

}  // namespace

bool WriteOutputFile(const char* path, const char* data, size_t length) {
  const std::string_view target(path);
  if (target.empty() || target.back() == '/') {
    errno = EISDIR;
    return false;
  }
  HostPath temp;
  int fd = -1;
  for (unsigned attempt = 0; attempt < kTempAttempts && fd < 0; ++attempt) {
    if (!TempPathFor(target, attempt, &temp)) {
      errno = ENAMETOOLONG;
      return false;
    }
    fd = openat(AT_FDCWD, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data, length);
  int saved_errno = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && rename(temp.c_str(), path) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    unlink(temp.c_str());
    errno = saved_errno;
  }
  return ok;
}

}  // namespace caldex
