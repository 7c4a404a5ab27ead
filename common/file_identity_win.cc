#include "common/board_file_win.h"
#include "common/file_identity.h"

namespace caldex {
namespace {

// FILETIME counts 100 ns from 1601; the identity counts from 1970.
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr uint64_t kSecondsFrom1601To1970 = 11644473600ull;

}  // namespace

bool FileIdentity::SameAs(const FileIdentity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         mtime_seconds == other.mtime_seconds && mtime_nanoseconds == other.mtime_nanoseconds;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  const uint64_t ticks = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                         info.ftLastWriteTime.dwLowDateTime;
  identity.mtime_seconds = static_cast<long>(ticks / kTicksPerSecond - kSecondsFrom1601To1970);
  identity.mtime_nanoseconds = static_cast<long>(ticks % kTicksPerSecond * 100);
  return identity;
}

}  // namespace caldex
