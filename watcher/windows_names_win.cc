#include <errno.h>

#include "watcher/windows_names.h"

namespace caldex {

bool ToWide(std::string_view text, wchar_t* out, size_t capacity) {
  if (text.empty()) {
    out[0] = L'\0';
    return true;
  }
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out,
                                         static_cast<int>(capacity - 1));
  if (length <= 0) return false;
  out[length] = L'\0';
  return true;
}

bool EntryPath(const WatchedDirectory& dir, const char* name, wchar_t* out, size_t capacity) {
  HostPath path;
  if (!path.Assign(dir.host.view())) return false;
  const std::string_view host = path.view();
  if (!host.empty() && host.back() != '\\' && host.back() != '/' && !path.Append("\\")) {
    return false;
  }
  return path.Append(name) && ToWide(path.view(), out, capacity);
}

size_t ToNarrow(const wchar_t* wide, size_t length, char* out, size_t capacity) {
  if (length == 0) {
    out[0] = '\0';
    return 0;
  }
  const int got = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(length), out,
                                      static_cast<int>(capacity - 1), nullptr, nullptr);
  if (got <= 0) return 0;
  out[got] = '\0';
  return static_cast<size_t>(got);
}

void SetErrnoFrom(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      errno = ENOENT;
      return;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_PRIVILEGE_NOT_HELD:
      errno = EACCES;
      return;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      return;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      return;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      return;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      return;
    case ERROR_BAD_EXE_FORMAT:
      errno = ENOEXEC;
      return;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      return;
    case ERROR_DIR_NOT_EMPTY:
      errno = ENOTEMPTY;
      return;
    default:
      errno = EIO;
      return;
  }
}

FileIdentity IdentityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
  // File times count 100 ns steps from 1601; the identity counts from 1970.
  constexpr uint64_t kFrom1601To1970 = 116444736000000000ULL;
  const uint64_t written = (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                           info.ftLastWriteTime.dwLowDateTime;
  const uint64_t since_1970 = written > kFrom1601To1970 ? written - kFrom1601To1970 : 0;
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size =
      static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  identity.mtime_seconds = static_cast<long>(since_1970 / 10000000ULL);
  identity.mtime_nanoseconds = static_cast<long>(since_1970 % 10000000ULL * 100);
  return identity;
}

}  // namespace caldex
