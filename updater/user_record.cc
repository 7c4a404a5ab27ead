#include "updater/user_record.h"

#include <string_view>

#include "common/board_file.h"
#include "common/caller_text.h"
#include "common/console.h"
#include "common/dos_path.h"

namespace caldex {

// Cleaned once here, as the drop file's texts are, so that the list and
// every output made from it hold no control byte of a damaged record.
TimeText LogonTimeOf(const uint8_t* record) {
  return WithoutControlBytes(TimeText(
      std::string_view(reinterpret_cast<const char*>(record + kLogonTimeOffset), kLogonTimeSize)));
}

bool ReadUserRecord(int16_t user_record, TimeText* logon, Failure* failure) {
  if (user_record <= 0) {
    *failure = Failure::FileError(kUsersFile);
    return false;
  }
  ResolvedPath resolved;
  BoardFile users = BoardFile::Open(kUsersFile, OpenMode::kRead, &resolved);
  if (!users.is_open()) {
    *failure = Failure::OpenFailed(kUsersFile, kUsersFile, resolved);
    return false;
  }
  uint8_t record[kUserRecordSize];
  const uint64_t offset = static_cast<uint64_t>(user_record - 1) * kUserRecordSize;
  const size_t got = users.ReadAt(record, sizeof(record), offset);
  users.Close();
  // A partial last record counts as missing.
  if (got != sizeof(record)) {
    *failure = Failure::FileError(kUsersFile);
    return false;
  }
  *logon = LogonTimeOf(record);
  return true;
}

}  // namespace caldex
