// The link rule on Windows: a symbolic link or junction (a reparse point
// that stands for another name) on the way to a board file is followed only
// when it belongs to the running user, to the Administrators or to the
// local system (which own what an administrator makes), or to the owner of
// the directory that holds it: the same rule as on Linux, where root takes
// the Administrators' place.
//
// What Windows cannot tell as Linux does: Win32 opens a path whole, so the
// components are checked first and the file opened after; a link put on the
// way between the two is followed (Linux walks with descriptors and has no
// such gap). A link's own target is resolved by Windows, so links inside the
// target are not checked again. A reparse point that stands for no other
// name (a deduplicated or cloud file) is no link.
#include <errno.h>

#include <cstring>

#include "common/board_file.h"
#include "common/board_file_win.h"
#include "common/slice.h"

namespace caldex {
namespace {

constexpr DWORD kSidCapacity = SECURITY_MAX_SID_SIZE;

// The security descriptor of a file with its owner only, in a fixed buffer.
struct OwnerOf {
  alignas(8) unsigned char descriptor[512];
  PSID owner = nullptr;
};

bool ReadOwner(HANDLE object, OwnerOf* out) {
  DWORD needed = 0;
  BOOL defaulted = FALSE;
  return GetKernelObjectSecurity(object, OWNER_SECURITY_INFORMATION, out->descriptor,
                                 sizeof(out->descriptor), &needed) != 0 &&
         GetSecurityDescriptorOwner(out->descriptor, &out->owner, &defaulted) != 0 &&
         out->owner != nullptr;
}

// The owner of the file or directory at `path` itself, a link not followed.
bool OwnerOfPath(const char* path, OwnerOf* out) {
  HANDLE object = CreateFileA(path, READ_CONTROL, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (object == INVALID_HANDLE_VALUE) return false;
  const bool read = ReadOwner(object, out);
  CloseHandle(object);
  return read;
}

// Whether the link at `path`, in the directory `holder`, is followed.
bool FollowsLinkAt(const char* path, const char* holder) {
  OwnerOf link;
  if (!OwnerOfPath(path, &link)) return false;
  alignas(8) unsigned char sid[kSidCapacity];
  if (CurrentUserSid(sid) && EqualSid(link.owner, sid)) return true;
  if (WellKnownSid(WinBuiltinAdministratorsSid, sid) && EqualSid(link.owner, sid)) return true;
  if (WellKnownSid(WinLocalSystemSid, sid) && EqualSid(link.owner, sid)) return true;
  OwnerOf directory;
  return OwnerOfPath(holder, &directory) && EqualSid(link.owner, directory.owner);
}

enum class LinkKind { kMissing, kNone, kLink };

LinkKind KindAt(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return LinkKind::kMissing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return LinkKind::kNone;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return LinkKind::kLink;
  FindClose(search);
  const DWORD tag = found.dwReserved0;
  // Wine shows a Unix symbolic link as a reparse point of no tag.
  return tag == 0 || IsReparseTagNameSurrogate(tag) ? LinkKind::kLink : LinkKind::kNone;
}

// Where the components of a full path begin: after "C:\", "\\server\share\"
// or "\\?\C:\".
size_t RootLength(std::string_view full) {
  if (full.size() >= 3 && full[1] == ':' && IsDosSeparator(full[2])) return 3;
  if (full.size() >= 2 && IsDosSeparator(full[0]) && IsDosSeparator(full[1])) {
    if (full.size() >= 4 && (full[2] == '?' || full[2] == '.') && IsDosSeparator(full[3])) {
      return 4 + RootLength(Slice(full, 4));
    }
    size_t separators = 0;
    for (size_t i = 2; i < full.size(); ++i) {
      if (IsDosSeparator(full[i]) && ++separators == 2) return i + 1;
    }
    return full.size();
  }
  return 0;
}

// Checks every component of `full`, an absolute path, under the rule; false
// with errno ELOOP and `resolved->refused_link` for a link refused.
bool PathFollowsLinkRule(const HostPath& full, ResolvedPath* resolved) {
  const std::string_view path = full.view();
  char prefix[kHostPathCapacity];
  char holder[kHostPathCapacity];
  size_t holder_length = RootLength(path);
  memcpy(holder, path.data(), holder_length);
  holder[holder_length] = '\0';
  size_t at = holder_length;
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsDosSeparator(path[end])) ++end;
    memcpy(prefix, path.data(), end);
    prefix[end] = '\0';
    const LinkKind kind = end > at ? KindAt(prefix) : LinkKind::kNone;
    if (kind == LinkKind::kMissing) return true;  // nothing below a missing name is a link
    if (kind == LinkKind::kLink && !FollowsLinkAt(prefix, holder)) {
      resolved->refused_link = true;
      errno = ELOOP;
      return false;
    }
    memcpy(holder, prefix, end + 1);
    at = end + 1;
  }
  return true;
}

bool FullPathOf(const MappedPath& mapped, HostPath* full) {
  char buffer[kHostPathCapacity];
  const DWORD length = GetFullPathNameA(mapped.host.c_str(), sizeof(buffer), buffer, nullptr);
  if (length == 0 || length >= sizeof(buffer)) {
    errno = length == 0 ? ENOENT : ENAMETOOLONG;
    return false;
  }
  return full->Assign(std::string_view(buffer, length));
}

// The directory and the name of the file or directory `file` is, past any
// link, as the system names it now.
bool FinalDirectoryAndName(HANDLE file, HostPath* directory, std::string_view* name,
                           char* name_buffer) {
  char buffer[kHostPathCapacity];
  const DWORD length =
      GetFinalPathNameByHandleA(file, buffer, sizeof(buffer), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof(buffer)) return false;
  const std::string_view path(buffer, length);
  size_t slash = path.size();
  while (slash > 0 && !IsDosSeparator(path[slash - 1])) --slash;
  if (slash == 0 || slash == path.size() || path.size() - slash > kMaxNameLength) return false;
  memcpy(name_buffer, path.data() + slash, path.size() - slash);
  name_buffer[path.size() - slash] = '\0';
  *name = std::string_view(name_buffer, path.size() - slash);
  return directory->Assign(Slice(path, 0, slash));
}

// Opens the directory that holds a board file, for as long as its place is
// kept. It is shared for reading and writing but not for deleting, so that
// nobody renames it away or swaps it for a link meanwhile.
HANDLE OpenHolder(const char* directory) {
  return CreateFileA(directory, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool SetPlace(const HostPath& directory, std::string_view name, BoardEntry* place) {
  HANDLE holder = OpenHolder(directory.c_str());
  if (holder == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  if (!place->Set(FromHandle(holder), name.data(), name.size())) {
    place->Reset();
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// The place of an open file: its directory and name past any link.
bool PlaceOfOpenFile(HANDLE file, BoardEntry* place) {
  HostPath directory;
  std::string_view name;
  char name_buffer[kMaxNameLength + 1];
  if (!FinalDirectoryAndName(file, &directory, &name, name_buffer)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return SetPlace(directory, name, place);
}

bool HoldsNul(const MappedPath& mapped) {
  return mapped.host.view().find('\0') != std::string_view::npos;
}

}  // namespace

bool CurrentUserSid(unsigned char* sid) {
  alignas(8) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD needed = 0;
  const bool read = GetTokenInformation(token, TokenUser, buffer, sizeof(buffer), &needed) != 0;
  CloseHandle(token);
  if (!read) return false;
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
  return CopySid(SECURITY_MAX_SID_SIZE, sid, user) != 0;
}

bool WellKnownSid(WELL_KNOWN_SID_TYPE type, unsigned char* sid) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  return CreateWellKnownSid(type, nullptr, sid, &size) != 0;
}

void BoardEntry::Reset() {
  if (directory_ != kNoHandle) CloseHandle(AsHandle(directory_));
  directory_ = kNoHandle;
  name_[0] = '\0';
}

bool PathInEntry(const BoardEntry& entry, const char* name, HostPath* out) {
  char buffer[kHostPathCapacity];
  const DWORD length = GetFinalPathNameByHandleA(AsHandle(entry.directory_handle()), buffer,
                                                 sizeof(buffer), FILE_NAME_NORMALIZED);
  if (length == 0 || length >= sizeof(buffer)) return false;
  const std::string_view directory(buffer, length);
  return out->Assign(directory) && (IsDosSeparator(directory.back()) || out->Append("\\")) &&
         out->Append(name);
}

HANDLE OpenUnderLinkRule(const MappedPath& mapped, DWORD access, DWORD disposition, DWORD flags,
                         ResolvedPath* resolved, BoardEntry* place) {
  resolved->host.Assign(mapped.host.view());
  HostPath full;
  if (HoldsNul(mapped)) {
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  if (!FullPathOf(mapped, &full) || !PathFollowsLinkRule(full, resolved)) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE file = CreateFileA(full.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesA(full.c_str());
    // As on Linux, a directory cannot be opened for writing.
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      errno = EISDIR;
    } else {
      SetErrnoFromWindows(error);
    }
    return INVALID_HANDLE_VALUE;
  }
  if (place != nullptr && !PlaceOfOpenFile(file, place)) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool LocateUnderLinkRule(const MappedPath& mapped, BoardEntry* entry, ResolvedPath* resolved) {
  resolved->host.Assign(mapped.host.view());
  HostPath full;
  if (HoldsNul(mapped)) {
    errno = ENOENT;
    return false;
  }
  if (!FullPathOf(mapped, &full) || !PathFollowsLinkRule(full, resolved)) return false;
  // An existing file's place is where its links lead.
  HANDLE file = CreateFileA(full.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    const bool placed = PlaceOfOpenFile(file, entry);
    CloseHandle(file);
    return placed;
  }
  // A file still to be made: its name as spelled, in its directory.
  const std::string_view path = full.view();
  size_t slash = path.size();
  while (slash > 0 && !IsDosSeparator(path[slash - 1])) --slash;
  if (slash == 0 || slash == path.size()) {
    errno = ENOENT;
    return false;
  }
  HostPath directory;
  if (!directory.Assign(Slice(path, 0, slash))) {
    errno = ENAMETOOLONG;
    return false;
  }
  return SetPlace(directory, Slice(path, slash), entry);
}

}  // namespace caldex
