// BoardDirectory on Windows: the directory's handle, from the open under
// the link rule, and its path, through which each name in it is opened
// without following a reparse point.
#include <errno.h>
#include <stdio.h>

#include "common/board_directory.h"
#include "common/board_file_win.h"

namespace caldex {
namespace {

int ErrnoOfOpenProblem() {
  switch (LastOpenProblem()) {
    case OpenProblem::kMissing:
      return ENOENT;
    case OpenProblem::kNotADirectory:
      return ENOTDIR;
    case OpenProblem::kLinkNotFollowed:
      return ELOOP;
    case OpenProblem::kOther:
      break;
  }
  return EACCES;
}

// `name` in the directory `directory`, as a UTF-16 path; false with
// ENAMETOOLONG when it does not fit.
bool NamePath(const HostPath& directory, const char* name, wchar_t* out) {
  HostPath path;
  const std::string_view host = directory.view();
  if (!path.Assign(host) ||
      (!host.empty() && host.back() != '\\' && host.back() != '/' && !path.Append("\\")) ||
      !path.Append(name) || !ToWide(path.view(), out, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

struct NameRequest {
  DWORD access = GENERIC_READ;
  DWORD share = kShareAll;
  DWORD disposition = OPEN_EXISTING;
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT;
};

NameRequest RequestFor(NameOpen how) {
  NameRequest request;
  switch (how) {
    case NameOpen::kRead:
      request.share = FILE_SHARE_READ | FILE_SHARE_DELETE;
      request.flags |= FILE_FLAG_BACKUP_SEMANTICS;
      break;
    case NameOpen::kWriteExisting:
      request.access = GENERIC_WRITE | FILE_READ_ATTRIBUTES;
      break;
    case NameOpen::kCreateNew:
      request.access = GENERIC_READ | GENERIC_WRITE;
      request.share = 0;
      request.disposition = CREATE_NEW;
      request.flags |= FILE_ATTRIBUTE_NORMAL;
      break;
    case NameOpen::kOwnFile:
      request.access = GENERIC_READ | GENERIC_WRITE;
      request.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
      request.disposition = OPEN_ALWAYS;
      request.flags |= FILE_ATTRIBUTE_NORMAL;
      break;
  }
  return request;
}

FileStatus StatusOf(const BY_HANDLE_FILE_INFORMATION& info, HANDLE object) {
  FileStatus status;
  const bool directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileKind::kLink
                : directory                                                 ? FileKind::kDirectory
                : GetFileType(object) == FILE_TYPE_DISK                     ? FileKind::kRegular
                                                                            : FileKind::kOther;
  status.size =
      directory ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.links = info.nNumberOfLinks;
  status.identity = IdentityOf(info);
  return status;
}

// The status of what `handle` was just opened on, for attributes alone;
// the handle is closed. False with errno set when the open failed.
bool StatusOfOpened(HANDLE handle, FileStatus* status) {
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool looked = GetFileInformationByHandle(handle, &info) != 0;
  if (looked) *status = StatusOf(info, handle);
  CloseHandle(handle);
  return looked;
}

// A directory that only this user may enter, and the files made in it.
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

bool BoardDirectory::Open(std::string_view path, ResolvedPath* resolved, FileStatus* status) {
  Close();
  BoardFile opened = BoardFile::Open(path, OpenMode::kDirectory, resolved);
  FileStatus own;
  if (!opened.is_open()) {
    errno = ErrnoOfOpenProblem();
    return false;
  }
  if (!opened.Status(&own) || own.kind != FileKind::kDirectory) {
    errno = ENOTDIR;
    return false;
  }
  if (status != nullptr) *status = own;
  path_.Assign(resolved->host.view());
  handle_ = opened.Release();
  return true;
}

bool BoardDirectory::OpenOwn(std::string_view host_path) {
  Close();
  static wchar_t wide[kWidePathCapacity];
  if (!path_.Assign(host_path) || !ToWide(host_path, wide, kWidePathCapacity)) {
    errno = ENAMETOOLONG;
    return false;
  }
  const HANDLE handle =
      CreateFileW(wide, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info) ||
      StatusOf(info, handle).kind != FileKind::kDirectory) {
    CloseHandle(handle);
    errno = ENOTDIR;
    return false;
  }
  handle_ = FromHandle(handle);
  return true;
}

OwnDirectoryResult BoardDirectory::MakeOwn(std::string_view base, std::string_view prefix) {
  Close();
  static wchar_t wide[kWidePathCapacity];
  // Created new, so never one that someone else made first.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    char unique[32];
    snprintf(unique, sizeof(unique), "%lu.%u", GetCurrentProcessId(), attempt);
    if (!path_.Assign(base) || !path_.Append("\\") || !path_.Append(prefix) ||
        !path_.Append(unique) || !ToWide(path_.view(), wide, kWidePathCapacity)) {
      return OwnDirectoryResult::kNameTooLong;
    }
    if (MakeOwnDirectory(wide)) {
      if (OpenOwn(path_.view())) return OwnDirectoryResult::kMade;
      const int error = errno;
      RemoveDirectoryW(wide);
      errno = error;
      return OwnDirectoryResult::kNotOpened;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  SetErrnoFromWindows(GetLastError());
  return OwnDirectoryResult::kNotMade;
}

void BoardDirectory::RemoveOwn() {
  if (!is_open()) return;
  Close();
  static wchar_t wide[kWidePathCapacity];
  if (ToWide(path_.view(), wide, kWidePathCapacity)) RemoveDirectoryW(wide);
}

void BoardDirectory::Close() {
  if (handle_ != kNoHandle) CloseHandle(AsHandle(handle_));
  handle_ = kNoHandle;
}

SystemHandle BoardDirectoryEntries::ListingHandle(const BoardDirectory& directory,
                                                  BoardFile* opened) {
  FileStatus held;
  if (!directory.is_open() || !directory.Status(&held)) return kNoHandle;
  // Another directory put at the path since the open is not listed.
  *opened = BoardFile(FromHandle(ReopenDirectory(directory.path(), held.identity, 0)));
  return opened->handle();
}

bool BoardDirectory::Status(FileStatus* status) const {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(AsHandle(handle_), &info)) return false;
  *status = StatusOf(info, AsHandle(handle_));
  return true;
}

BoardFile BoardDirectory::OpenName(const char* name, NameOpen how) const {
  static wchar_t path[kWidePathCapacity];
  if (!NamePath(path_, name, path)) return BoardFile();
  const NameRequest request = RequestFor(how);
  const HANDLE handle = CreateFileW(path, request.access, request.share, nullptr,
                                    request.disposition, request.flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION) {
      errno = EBUSY;
    } else {
      SetErrnoFromWindows(error);
    }
    return BoardFile();
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    errno = ELOOP;
    return BoardFile();
  }
  return BoardFile(FromHandle(handle));
}

bool BoardDirectory::Rename(const char* from, const char* to) const {
  static wchar_t from_path[kWidePathCapacity];
  static wchar_t to_path[kWidePathCapacity];
  if (!NamePath(path_, from, from_path) || !NamePath(path_, to, to_path)) return false;
  if (MoveFileExW(from_path, to_path, MOVEFILE_REPLACE_EXISTING)) return true;
  SetErrnoFromWindows(GetLastError());
  return false;
}

bool BoardDirectory::RenameNoReplace(const char* from, const char* to) const {
  static wchar_t from_path[kWidePathCapacity];
  static wchar_t to_path[kWidePathCapacity];
  if (!NamePath(path_, from, from_path) || !NamePath(path_, to, to_path)) return false;
  if (MoveFileExW(from_path, to_path, 0)) return true;
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
    errno = EEXIST;
    return false;
  }
  SetErrnoFromWindows(error);
  return false;
}

bool BoardDirectory::Remove(const char* name) const {
  static wchar_t path[kWidePathCapacity];
  return NamePath(path_, name, path) && DeleteName(path);
}

bool BoardDirectory::NameStatus(const char* name, FileStatus* status) const {
  static wchar_t path[kWidePathCapacity];
  if (!NamePath(path_, name, path)) return false;
  return StatusOfOpened(
      CreateFileW(path, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
      status);
}

bool HostPathStatus(const HostPath& host_path, bool follow, FileStatus* status) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return StatusOfOpened(CreateFileA(host_path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, flags, nullptr),
                        status);
}

bool RealPathOf(const BoardFile&, HostPath*) {
  return false;
}

}  // namespace caldex
