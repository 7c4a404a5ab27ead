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

TimeText ReadUserRecord(int16_t user_record) {
  if (user_record <= 0) ReportFileErrorAndExit(kUsersFile);
  ResolvedPath resolved;
  const int fd = OpenBoardFile(kUsersFile, O_RDONLY | kOpenFlags, 0, &resolved);
  if (fd < 0) ReportOpenFailureAndExit(kUsersFile, kUsersFile, resolved);
  uint8_t record[kUserRecordSize];
  const off_t offset = static_cast<off_t>(user_record - 1) * static_cast<off_t>(kUserRecordSize);
  const size_t got = ReadAt(fd, record, sizeof(record), offset);
  close(fd);
  // A partial last record counts as missing.
  if (got != sizeof(record)) ReportFileErrorAndExit(kUsersFile);
  return LogonTimeOf(record);
}

}  // namespace caldex
