#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include "watcher/request_file.h"
#include "watcher/windows_names.h"

namespace caldex {

// A request is opened sharing reading only: a file that a program on this
// host still has open for writing fails with a sharing violation, which is
// the Windows sign of a request not yet closed (Linux waits for inotify's
// close). The directory is looked through again soon.
int OpenRequestFile(RequestDirectory dir, const char* name, size_t max_bytes,
                    RequestOpening* opening) {
  *opening = RequestOpening();
  static wchar_t path[kWidePathCapacity];
  if (!EntryPath(*dir, name, path, kWidePathCapacity)) {
    opening->verdict = RequestVerdict::kUnreadable;
    opening->error = ENAMETOOLONG;
    return -1;
  }
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      opening->verdict = RequestVerdict::kGone;
      return -1;
    }
    if (error == ERROR_SHARING_VIOLATION) {
      dir->holds_incomplete = true;
      opening->verdict = RequestVerdict::kGone;
      return -1;
    }
    opening->identity_known = EntryIdentity(*dir, name, &opening->identity);
    SetErrnoFromWindows(error);
    opening->verdict = RequestVerdict::kUnreadable;
    opening->error = errno;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    SetErrnoFromWindows(GetLastError());
    opening->error = errno;
    opening->verdict = RequestVerdict::kUnreadable;
    CloseHandle(handle);
    return -1;
  }
  opening->identity = IdentityOf(info);
  opening->identity_known = true;
  opening->links = info.nNumberOfLinks;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    opening->verdict = RequestVerdict::kSymbolicLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    opening->verdict = RequestVerdict::kDirectory;
  } else if (GetFileType(handle) != FILE_TYPE_DISK) {
    opening->verdict = RequestVerdict::kOtherKind;
  } else if (opening->identity.size > static_cast<int64_t>(max_bytes)) {
    opening->verdict = RequestVerdict::kTooLong;
  } else {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd >= 0) {
      opening->verdict = RequestVerdict::kRun;
      return fd;
    }
    opening->verdict = RequestVerdict::kUnreadable;
    opening->error = EMFILE;
  }
  CloseHandle(handle);
  return -1;
}

size_t ReadRequestBytes(int fd, char* buffer, size_t length) {
  if (_lseeki64(fd, 0, SEEK_SET) != 0) return 0;
  size_t got = 0;
  while (got < length) {
    const int chunk = _read(fd, buffer + got, static_cast<unsigned>(length - got));
    if (chunk < 0) return 0;
    if (chunk == 0) break;
    got += static_cast<size_t>(chunk);
  }
  return got;
}

void CloseRequestFile(int fd) {
  _close(fd);
}

}  // namespace caldex
