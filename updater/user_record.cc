#include "updater/user_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "common/console.h"
#include "common/dos_path.h"
#include "common/file_ops.h"

namespace caldex {

TimeText LogonTimeOf(const uint8_t* record) {
  return TimeText(
      std::string_view(reinterpret_cast<const char*>(record + kLogonTimeOffset), kLogonTimeSize));
}

bool ReadUserRecord(int16_t user_record, TimeText* logon, Failure* failure) {
  if (user_record <= 0) {
    *failure = Failure::FileError(kUsersFile);
    return false;
  }
  ResolvedPath resolved;
  const int fd = OpenBoardFile(kUsersFile, O_RDONLY | kOpenFlags, 0, &resolved);
  if (fd < 0) {
    *failure = Failure::OpenFailed(kUsersFile, kUsersFile, resolved);
    return false;
  }
  uint8_t record[kUserRecordSize];
  const off_t offset = static_cast<off_t>(user_record - 1) * static_cast<off_t>(kUserRecordSize);
  const size_t got = ReadAt(fd, record, sizeof(record), offset);
  close(fd);
  // A partial last record counts as missing.
  if (got != sizeof(record)) {
    *failure = Failure::FileError(kUsersFile);
    return false;
  }
  *logon = LogonTimeOf(record);
  return true;
}

}  // namespace caldex
