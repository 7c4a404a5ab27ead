#include <windows.h>

#include <cstring>

#include "common/board_file_win.h"
#include "common/directory_reader.h"

namespace caldex {

bool DirectoryReader::Next(std::string_view* name) {
  for (;;) {
    if (at_ < length_) {
      auto* record = reinterpret_cast<FILE_FULL_DIR_INFO*>(buffer_ + at_);
      const size_t next = record->NextEntryOffset;
      const int wide_length = static_cast<int>(record->FileNameLength / sizeof(WCHAR));
      // The name in the ANSI code page is never longer in bytes than in
      // UTF-16, so it takes the record's own place.
      char text[kMaxNameLength * 2 + 1];
      const int length = WideCharToMultiByte(CP_ACP, 0, record->FileName, wide_length, text,
                                             static_cast<int>(sizeof(text) - 1), nullptr, nullptr);
      at_ = next == 0 ? length_ : at_ + next;
      if (length <= 0 || static_cast<DWORD>(length) >= record->FileNameLength) continue;
      char* place = reinterpret_cast<char*>(record->FileName);
      memcpy(place, text, static_cast<size_t>(length));
      place[length] = '\0';
      *name = std::string_view(place, static_cast<size_t>(length));
      return true;
    }
    const FILE_INFO_BY_HANDLE_CLASS kind =
        restart_ ? FileFullDirectoryRestartInfo : FileFullDirectoryInfo;
    restart_ = false;
    if (!GetFileInformationByHandleEx(AsHandle(fd_), kind, buffer_, sizeof(buffer_))) {
      return false;
    }
    // The records' lengths are not returned; the last has no next one.
    length_ = sizeof(buffer_);
    at_ = 0;
  }
}

bool DirectoryReader::Rewind() {
  length_ = 0;
  at_ = 0;
  restart_ = true;
  return true;
}

}  // namespace caldex
