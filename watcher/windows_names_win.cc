/*
 * Converts names between the ANSI code page and UTF-16, and builds an entry's full path from its
 * directory's.
 */
#include "watcher/windows_names.h"

namespace caldex {

bool ToWide(std::string_view text, wchar_t* out, size_t capacity) {
  if (text.empty()) {
    out[0] = L'\0';
    return true;
  }
  // With an explicit length Windows adds no terminator, so one unit is held back for it. Text that
  // does not fit fails rather than being cut.
  const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out,
                                         static_cast<int>(capacity - 1));
  if (length <= 0) return false;
  out[length] = L'\0';
  return true;
}

// Adds a backslash only where the directory lacks a separator: "C:\N1" gives "C:\N1\X", "C:\"
// gives "C:\X".
bool EntryPath(const WatchedDirectory& dir, const char* name, wchar_t* out, size_t capacity) {
  HostPath path;
  if (!path.Assign(dir.host.view())) return false;
  const std::string_view host = path.view();
  if (!host.empty() && host.back() != '\\' && host.back() != '/' && !path.Append("\\")) {
    return false;
  }
  return path.Append(name) && ToWide(path.view(), out, capacity);
}

// Returns 0 for an empty name and for a failed conversion alike.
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

}  // namespace caldex
