#include <errno.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>

#include "watcher/messages.h"
#include "watcher/snapshot_run.h"
#include "watcher/windows_names.h"

namespace caldex {
namespace {

constexpr char kDropName[] = "TRIBBS.SYS";

bool WidePathOf(const HostPath& path, wchar_t* out) {
  return ToWide(path.view(), out, kWidePathCapacity);
}

// "/" for every "\", so that the board file layer takes it as a host path.
void UseSlashes(HostPath* path) {
  HostPath slashed;
  for (char c : path->view()) slashed.Append(std::string_view(c == '\\' ? "/" : &c, 1));
  path->Assign(slashed.view());
}

// Where the private directory goes: the user's temporary directory
// (GetTempPathW), else the current drive's \tmp (Wine's drive Z: is the
// host's "/"). caldex is given the drop file as a host path, one that
// begins with "/" and holds no "\", whatever drive variables the run has: a
// drive letter could be mapped onto the board. On the current drive that is
// the directory's path without its drive; on another drive, the local device
// path "//./D:/..." of the directory, which Windows reads with either slash.
bool PrivateBase(HostPath* base) {
  wchar_t wide[MAX_PATH + 1];
  char temp[4 * MAX_PATH];
  char current[4 * MAX_PATH];
  DWORD length = GetTempPathW(MAX_PATH + 1, wide);
  const size_t temp_size =
      length == 0 || length > MAX_PATH ? 0 : ToNarrow(wide, length, temp, sizeof(temp));
  length = GetCurrentDirectoryW(MAX_PATH + 1, wide);
  const size_t current_size =
      length == 0 || length > MAX_PATH ? 0 : ToNarrow(wide, length, current, sizeof(current));
  const bool current_on_drive = current_size >= 2 && current[1] == ':';
  const bool temp_on_drive = temp_size > 2 && temp[1] == ':';
  std::string_view chosen = "\\tmp";
  if (temp_on_drive && current_on_drive && (temp[0] & ~0x20) == (current[0] & ~0x20)) {
    chosen = std::string_view(temp + 2, temp_size - 2);
  } else if (temp_on_drive) {
    chosen = std::string_view(temp, temp_size);
    while (chosen.size() > 3 && (chosen.back() == '\\' || chosen.back() == '/')) {
      chosen.remove_suffix(1);
    }
    if (!base->Assign("//./") || !base->Append(chosen)) return false;
    UseSlashes(base);
    return true;
  } else if (!current_on_drive) {
    return false;
  }
  while (chosen.size() > 1 && (chosen.back() == '\\' || chosen.back() == '/')) {
    chosen.remove_suffix(1);
  }
  if (!base->Assign(chosen)) return false;
  return true;
}

// A directory that only this user may enter, and a file in it.
bool MakeOwnDirectory(const wchar_t* path) {
  alignas(8) static unsigned char user[SECURITY_MAX_SID_SIZE];
  alignas(8) static unsigned char acl_buffer[256];
  if (!CurrentUserSid(user)) return false;
  auto* acl = reinterpret_cast<PACL>(acl_buffer);
  SECURITY_DESCRIPTOR descriptor;
  if (!InitializeAcl(acl, sizeof(acl_buffer), ACL_REVISION) ||
      !AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                             GENERIC_ALL, user) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
  return CreateDirectoryW(path, &attributes) != 0;
}

}  // namespace

bool DropFiles::Open(LineBuilder* error) {
  HostPath base;
  if (!PrivateBase(&base)) {
    error->Format(kNoPrivateDirectory, {"\\tmp", strerror(ENOENT)});
    return false;
  }
  static wchar_t wide[kWidePathCapacity];
  // caldex-watch.<process id>.<n>: created new, so never one that someone
  // else made first.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char leaf[64];
    snprintf(leaf, sizeof(leaf), "\\caldex-watch.%lu.%u", GetCurrentProcessId(), attempt);
    if (!directory_.Assign(base.view()) || !directory_.Append(leaf) ||
        !WidePathOf(directory_, wide)) {
      error->Format(kPrivateNameTooLong);
      return false;
    }
    if (MakeOwnDirectory(wide)) {
      open_ = true;
      file_.Assign(directory_.view());
      file_.Append("\\");
      file_.Append(kDropName);
      UseSlashes(&file_);
      return true;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  SetErrnoFromWindows(GetLastError());
  error->Format(kNoPrivateDirectory, {LinePart::Printable(base.view()), strerror(errno)});
  return false;
}

void DropFiles::Close() {
  if (!open_) return;
  Remove();
  static wchar_t wide[kWidePathCapacity];
  if (WidePathOf(directory_, wide)) RemoveDirectoryW(wide);
  open_ = false;
}

const char* DropFiles::Write(const PendingRun& run) {
  static wchar_t wide[kWidePathCapacity];
  if (!open_ || !WidePathOf(file_, wide)) {
    errno = EBADF;
    return nullptr;
  }
  // Left over from a run that did not get to remove it.
  DeleteFileW(wide);
  const HANDLE handle = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return nullptr;
  }
  DWORD written = 0;
  const bool complete =
      WriteFile(handle, run.drop, static_cast<DWORD>(run.drop_length), &written, nullptr) &&
      written == run.drop_length;
  const DWORD write_error = GetLastError();
  CloseHandle(handle);
  if (!complete) {
    DeleteFileW(wide);
    SetErrnoFromWindows(write_error);
    return nullptr;
  }
  return file_.c_str();
}

void DropFiles::Remove() {
  static wchar_t wide[kWidePathCapacity];
  if (open_ && WidePathOf(file_, wide)) DeleteFileW(wide);
}

int OpenReplyFile(const WatchedDirectory& dir, const char* name) {
  static wchar_t path[kWidePathCapacity];
  if (!EntryPath(dir, name, path, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const HANDLE handle = CreateFileW(path, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    errno = ELOOP;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

bool LookAtReplyFile(int fd, bool* regular, uint64_t* links) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
             GetFileType(handle) == FILE_TYPE_DISK;
  *links = info.nNumberOfLinks;
  return true;
}

bool RewriteReplyFile(int fd, const char* bytes, size_t size) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  OVERLAPPED at_start = {};
  DWORD written = 0;
  if (!WriteFile(handle, bytes, static_cast<DWORD>(size), &written, &at_start) || written != size) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) || !SetEndOfFile(handle)) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  return true;
}

void CloseReplyFile(int fd) {
  _close(fd);
}

}  // namespace caldex
