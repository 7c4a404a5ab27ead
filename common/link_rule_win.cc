// The link rule on Windows: a symbolic link or junction (a reparse point
// that stands for another name) on the way to a board file is followed only
// when it belongs to the running user, to the Administrators or to the
// local system (which own what an administrator makes): the same rule as on
// Linux, where root takes the Administrators' place. Who owns the directory
// that holds a link plays no part, since a member of the board's group may
// have made it.
//
// Win32 opens a path whole, so the components are checked first and the
// file opened after. So that a link put on the way between the two is not
// followed, every open is checked again by the handle's final path
// (GetFinalPathNameByHandleW): on a path the check found without links it
// must be the path checked, letter case and short names aside, or the open
// is refused. On a path through a followed link it differs anyway; there
// the rule is applied once more to the path, now that the open has passed
// it, and to where it led. What stays unseen is a link put on such a path
// and taken away again while the file is opened, and links inside a
// followed link's target, which Windows resolves itself. A reparse point
// that stands for no other name (a deduplicated or cloud file) is no link.
//
// A name that is replaced or deleted is that name in its directory, a link
// there included: a place (BoardEntry) is the name's directory and the
// name, never where a link at the name leads.
#include <errno.h>

#include <cstring>

#include "common/board_file.h"
#include "common/board_file_internal.h"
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

// Whether the link at `path` is followed: it belongs to the running user,
// to the Administrators or to the local system.
bool FollowsLinkAt(const char* path) {
  OwnerOf link;
  if (!OwnerOfPath(path, &link)) return false;
  alignas(8) unsigned char sid[kSidCapacity];
  if (CurrentUserSid(sid) && EqualSid(link.owner, sid)) return true;
  if (WellKnownSid(WinBuiltinAdministratorsSid, sid) && EqualSid(link.owner, sid)) return true;
  return WellKnownSid(WinLocalSystemSid, sid) && EqualSid(link.owner, sid);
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

// Which links the check of a path met: on the way to its last name, and at
// that name.
struct LinksMet {
  bool on_the_way = false;
  bool at_the_name = false;
};

// Checks every component of `full`, an absolute path, under the rule (the
// last name too, with `with_name`); false with errno ELOOP and
// `resolved->refused_link` for a link refused.
bool PathFollowsLinkRule(const HostPath& full, ResolvedPath* resolved, LinksMet* met,
                         bool with_name) {
  const std::string_view path = full.view();
  char prefix[kHostPathCapacity];
  size_t at = RootLength(path);
  *met = LinksMet();
  while (at < path.size()) {
    size_t end = at;
    while (end < path.size() && !IsDosSeparator(path[end])) ++end;
    memcpy(prefix, path.data(), end);
    prefix[end] = '\0';
    const LinkKind kind = end > at ? KindAt(prefix) : LinkKind::kNone;
    if (kind == LinkKind::kMissing) return true;  // nothing below a missing name is a link
    if (kind == LinkKind::kLink) {
      bool last = true;
      for (size_t i = end; i < path.size(); ++i) last = last && IsDosSeparator(path[i]);
      if (last && !with_name) return true;
      if (!FollowsLinkAt(prefix)) {
        resolved->refused_link = true;
        errno = ELOOP;
        return false;
      }
      (last ? met->at_the_name : met->on_the_way) = true;
    }
    at = end + 1;
  }
  return true;
}

// A wide text of at most kHostPathCapacity characters.
struct WidePath {
  wchar_t text[kHostPathCapacity];
  size_t length = 0;
};

// The path without the "\\?\" that a final path begins with ("\\?\UNC\"
// stands for "\\"), or the "\\.\" of a device path given for a drive's
// file, and without separators at its end, but for a root's.
void Trim(WidePath* path) {
  wchar_t* text = path->text;
  size_t length = path->length;
  if (length >= 8 && wcsncmp(text, L"\\\\?\\UNC\\", 8) == 0) {
    text[6] = L'\\';
    memmove(text, text + 6, (length - 6) * sizeof(wchar_t));
    length -= 6;
  } else if (length >= 4 &&
             (wcsncmp(text, L"\\\\?\\", 4) == 0 || wcsncmp(text, L"\\\\.\\", 4) == 0)) {
    memmove(text, text + 4, (length - 4) * sizeof(wchar_t));
    length -= 4;
  }
  while (length > 3 && (text[length - 1] == L'\\' || text[length - 1] == L'/')) --length;
  text[length] = L'\0';
  path->length = length;
}

// A path as a final path spells it: backslashes, trimmed.
void Spell(WidePath* wide) {
  for (size_t i = 0; i < wide->length; ++i) {
    if (wide->text[i] == L'/') wide->text[i] = L'\\';
  }
  Trim(wide);
}

bool WidenPath(const char* path, WidePath* wide) {
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, wide->text, kHostPathCapacity);
  if (length <= 0) return false;
  wide->length = static_cast<size_t>(length - 1);
  Spell(wide);
  return true;
}

bool FinalPathOf(HANDLE object, WidePath* final_path) {
  const DWORD length = GetFinalPathNameByHandleW(object, final_path->text, kHostPathCapacity,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= kHostPathCapacity) return false;
  final_path->length = length;
  Trim(final_path);
  return true;
}

bool SamePath(const WidePath& a, const WidePath& b) {
  return CompareStringOrdinal(a.text, static_cast<int>(a.length), b.text,
                              static_cast<int>(b.length), TRUE) == CSTR_EQUAL;
}

bool LongFormIs(const WidePath& expected, const WidePath& final_path) {
  WidePath long_form;
  const DWORD length = GetLongPathNameW(expected.text, long_form.text, kHostPathCapacity);
  if (length == 0 || length >= kHostPathCapacity) return false;
  long_form.length = length;
  Trim(&long_form);
  return SamePath(final_path, long_form);
}

// Whether `final_path` is `expected` on a drive that stands for a folder
// elsewhere: a drive made by subst or net use, or one of Wine's drives, whose
// files' final paths name that folder (or share) instead of the letter. The
// drive's root is opened once for its own final path, and the rest of the
// path must follow it unchanged.
bool OnTheDrivesFolder(const WidePath& expected, const WidePath& final_path) {
  if (expected.length < 3 || expected.text[1] != L':' || expected.text[2] != L'\\') return false;
  const wchar_t root_name[4] = {expected.text[0], L':', L'\\', L'\0'};
  HANDLE root = CreateFileW(root_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (root == INVALID_HANDLE_VALUE) return false;
  WidePath root_final;
  const bool known = FinalPathOf(root, &root_final);
  CloseHandle(root);
  if (!known) return false;
  // The root's final path keeps its separator only as a drive's own root.
  size_t prefix = root_final.length;
  if (prefix > 0 && root_final.text[prefix - 1] == L'\\') --prefix;
  const size_t rest = expected.length - 2;  // from the separator after "X:"
  if (final_path.length != prefix + rest) return false;
  return CompareStringOrdinal(final_path.text, static_cast<int>(prefix), root_final.text,
                              static_cast<int>(prefix), TRUE) == CSTR_EQUAL &&
         CompareStringOrdinal(final_path.text + prefix, static_cast<int>(rest), expected.text + 2,
                              static_cast<int>(rest), TRUE) == CSTR_EQUAL;
}

// Whether the open `object` is what the check of `checked`, a full path,
// let through: the handle's final path is the path checked (or its long
// form, for a path given in short names). Where a followed link stood on
// it, the final path differs anyway, and where the system cannot give one
// (some network shares) it is not known: the rule is then applied again to
// the path as the open passed it, and to the final path, where it led. A
// device or pipe has no path to compare. False with errno ELOOP and
// `resolved->refused_link` otherwise.
bool OpenedWhereChecked(HANDLE object, const HostPath& checked, bool links_met,
                        ResolvedPath* resolved) {
  if (GetFileType(object) != FILE_TYPE_DISK) return true;
  WidePath expected;
  if (!WidenPath(checked.c_str(), &expected)) {
    errno = ENAMETOOLONG;
    return false;
  }
  WidePath final_path;
  const bool known = FinalPathOf(object, &final_path);
  if (known && SamePath(final_path, expected)) return true;
  LinksMet met;
  if (!PathFollowsLinkRule(checked, resolved, &met, true)) return false;
  if (!known) return true;
  if (links_met || met.on_the_way || met.at_the_name) {
    char led_to[kHostPathCapacity];
    HostPath where;
    const int length = WideCharToMultiByte(CP_ACP, 0, final_path.text, -1, led_to, sizeof(led_to),
                                           nullptr, nullptr);
    ResolvedPath beyond;
    LinksMet there;
    if (length > 0 && where.Assign(std::string_view(led_to, static_cast<size_t>(length - 1))) &&
        PathFollowsLinkRule(where, &beyond, &there, true)) {
      return true;
    }
  } else if (LongFormIs(expected, final_path) || OnTheDrivesFolder(expected, final_path)) {
    return true;
  }
  // A link was put on the way between the check and the open.
  resolved->refused_link = true;
  errno = ELOOP;
  return false;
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

// Opens the directory that holds a board file, for as long as its place is
// kept. It is shared for reading and writing but not for deleting, so that
// nobody renames it away or swaps it for a link meanwhile.
HANDLE OpenHolder(const char* directory) {
  return CreateFileA(directory, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// The place of the name at the end of `full`, a path checked under the
// rule: its directory, opened and seen to be the one checked, and the name
// as spelled. A link at the name is not followed: it is the name.
bool PlaceOfName(const HostPath& full, const LinksMet& met, BoardEntry* place,
                 ResolvedPath* resolved) {
  const std::string_view path = full.view();
  size_t slash = path.size();
  while (slash > 0 && !IsDosSeparator(path[slash - 1])) --slash;
  if (slash == 0 || slash == path.size()) {
    errno = ENOENT;
    return false;
  }
  HostPath directory;
  const std::string_view name = Slice(path, slash);
  if (!directory.Assign(Slice(path, 0, slash)) || name.size() > kMaxNameLength) {
    errno = ENAMETOOLONG;
    return false;
  }
  HANDLE holder = OpenHolder(directory.c_str());
  if (holder == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  if (!OpenedWhereChecked(holder, directory, met.on_the_way, resolved)) {
    CloseHandle(holder);
    return false;
  }
  if (!place->Set(FromHandle(holder), name.data(), name.size())) {
    place->Reset();
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool HoldsNul(const MappedPath& mapped) {
  return mapped.host.view().find('\0') != std::string_view::npos;
}

}  // namespace

bool FinalPathIs(HANDLE object, const HostPath& path) {
  WidePath expected;
  WidePath final_path;
  return WidenPath(path.c_str(), &expected) && FinalPathOf(object, &final_path) &&
         (SamePath(final_path, expected) || LongFormIs(expected, final_path));
}

bool DeleteName(const HostPath& path) {
  WidePath wide;
  if (!WidenPath(path.c_str(), &wide)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return DeleteName(wide.text);
}

bool DeleteName(const wchar_t* path) {
  // The name as a full path, which a final path is.
  WidePath expected;
  const DWORD full = GetFullPathNameW(path, kHostPathCapacity, expected.text, nullptr);
  if (full == 0 || full >= kHostPathCapacity) {
    errno = full == 0 ? ENOENT : ENAMETOOLONG;
    return false;
  }
  expected.length = full;
  Spell(&expected);
  HANDLE entry = CreateFileW(path, DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) {
    SetErrnoFromWindows(GetLastError());
    return false;
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  WidePath final_path;
  bool deleted = false;
  if (!FinalPathOf(entry, &final_path) ||
      !(SamePath(final_path, expected) || LongFormIs(expected, final_path))) {
    errno = ELOOP;
  } else if (SetFileInformationByHandle(entry, FileDispositionInfo, &disposition,
                                        sizeof(disposition)) != 0) {
    deleted = true;
  } else {
    SetErrnoFromWindows(GetLastError());
  }
  CloseHandle(entry);
  return deleted;
}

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
  LinksMet met;
  if (!FullPathOf(mapped, &full) || !PathFollowsLinkRule(full, resolved, &met, true)) {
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
  if (!OpenedWhereChecked(file, full, met.on_the_way || met.at_the_name, resolved) ||
      (place != nullptr && !PlaceOfName(full, met, place, resolved))) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool LocateUnderLinkRule(const MappedPath& mapped, bool /*dos_names*/, BoardEntry* entry,
                         ResolvedPath* resolved) {
  resolved->host.Assign(mapped.host.view());
  HostPath full;
  if (HoldsNul(mapped)) {
    errno = ENOENT;
    return false;
  }
  // The name itself is not followed, whoever's link it is: it is what a
  // replacement or delete then changes.
  LinksMet met;
  if (!FullPathOf(mapped, &full) || !PathFollowsLinkRule(full, resolved, &met, false)) {
    return false;
  }
  return PlaceOfName(full, met, entry, resolved);
}

}  // namespace caldex
