// The DOS path mapping's part on Windows, where a DOS path is a Windows
// path: the working directory by GetCurrentDirectoryA, a drive without its
// CALDEX_DRIVE_<letter> is the system's drive of that letter, and a drive
// directory is compared with the working directory as Windows spells both
// (letter case ignored, "/" and "\" alike).
#include <windows.h>

#include "common/ascii.h"
#include "common/dos_path.h"
#include "common/slice.h"

namespace caldex {
bool ReadHostWorkingDirectory(HostPath* out) {
  char buffer[kHostPathCapacity];
  const DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  return length > 0 && length < sizeof(buffer) && out->Assign(std::string_view(buffer, length));
}

bool FullHostPath(std::string_view host, HostPath* out) {
  HostPath given;
  char full[kHostPathCapacity];
  if (!given.Assign(host)) return false;
  const DWORD length = GetFullPathNameA(given.c_str(), sizeof(full), full, nullptr);
  return length > 0 && length < sizeof(full) && out->Assign(std::string_view(full, length));
}

size_t DriveRootLengthIn(std::string_view host, const char* root_text) {
  // "/srv/c" means that directory on the current drive, as Windows takes it.
  char full[kHostPathCapacity];
  const DWORD length = GetFullPathNameA(root_text, sizeof(full), full, nullptr);
  if (length == 0 || length >= sizeof(full)) return kNotUnderRoot;
  std::string_view root(full, length);
  while (root.size() > 3 && IsDosSeparator(root.back())) root.remove_suffix(1);
  if (host.size() < root.size()) return kNotUnderRoot;
  for (size_t i = 0; i < root.size(); ++i) {
    const bool same = IsDosSeparator(root[i]) ? IsDosSeparator(host[i])
                                              : AsciiUpper(root[i]) == AsciiUpper(host[i]);
    if (!same) return kNotUnderRoot;
  }
  const bool whole = host.size() == root.size() || IsDosSeparator(host[root.size()]) ||
                     IsDosSeparator(root.back());
  return whole ? root.size() : kNotUnderRoot;
}

char OwnDriveOf(std::string_view host, size_t* root_length) {
  if (host.size() < 2 || !IsAsciiLetter(host[0]) || host[1] != ':') return 0;
  *root_length = 2;
  return AsciiUpper(host[0]);
}

bool OwnDrivePath(char drive, HostPath* out) {
  const char root[2] = {AsciiUpper(drive), ':'};
  return out->Assign(std::string_view(root, sizeof(root)));
}

}  // namespace caldex
