// The watcher's Windows files share these: paths and names between the
// watcher's text, in the ANSI code page as the board file layer takes it,
// and Windows' UTF-16. A Windows error as an errno value and a file's
// identity come from the board file layer (common/board_file_win.h), so
// that a configuration the watcher checked is the one caldex finds.
// Windows only.
#ifndef CALDEX_WATCHER_WINDOWS_NAMES_H_
#define CALDEX_WATCHER_WINDOWS_NAMES_H_

#include <windows.h>

#include <cstddef>
#include <string_view>

#include "common/board_file_win.h"
#include "common/file_identity.h"
#include "watcher/watched_directory.h"

namespace caldex {

// Room for a long path in UTF-16.
constexpr size_t kWidePathCapacity = 32768;

// `text` in UTF-16, NUL-terminated; false when it does not fit.
bool ToWide(std::string_view text, wchar_t* out, size_t capacity);

// `name` in the directory, as a UTF-16 path; false when it does not fit.
bool EntryPath(const WatchedDirectory& dir, const char* name, wchar_t* out, size_t capacity);

// `wide` (of `length` code units) in the ANSI code page, NUL-terminated; its length, or
// 0 when it does not fit.
size_t ToNarrow(const wchar_t* wide, size_t length, char* out, size_t capacity);

}  // namespace caldex

#endif  // CALDEX_WATCHER_WINDOWS_NAMES_H_
