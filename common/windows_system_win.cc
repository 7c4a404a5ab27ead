#include <errno.h>

#include "common/windows_system.h"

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

HANDLE ReopenDirectory(const HostPath& path, const FileIdentity& expected, DWORD flags) {
  static wchar_t wide[kWidePathCapacity];
  if (!ToWide(path.view(), wide, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = CreateFileW(
      wide, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return handle;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool same = GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
                    IdentityOf(info).device == expected.device &&
                    IdentityOf(info).inode == expected.inode;
  if (!same) {
    CloseHandle(handle);
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace caldex
