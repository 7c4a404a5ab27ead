// The parts of the board file-system layer that are the same on every
// platform: the lines that say why a file was not opened or written, the
// mapping of a path for an open, and the temporary files' names.
#include "common/board_file.h"

#include <errno.h>

#include <charconv>
#include <cstring>

#include "common/board_file_internal.h"
#include "common/counted_string.h"

namespace caldex {

// Maps a DOS or host path for an open; false, with errno and `resolved` set,
// for a path that leads nowhere. Only the names below a drive's directory
// are DOS names, matched in any letter case; a host path is taken as spelled.
bool MapForOpen(std::string_view path, MappedPath* mapped, bool* dos_names,
                ResolvedPath* resolved) {
  const MapResult status = MapDosPath(path, mapped);
  *dos_names = status == MapResult::kMapped;
  resolved->unmapped_drive = mapped->unmapped_drive;
  resolved->refused_link = false;
  resolved->outside_drives = status == MapResult::kOutsideDrives;
  if (status == MapResult::kUnmappedDrive || status == MapResult::kOutsideDrives ||
      status == MapResult::kTooLong) {
    resolved->host.Truncate(0);
    errno = status == MapResult::kTooLong ? ENAMETOOLONG : ENOENT;
    return false;
  }
  return true;
}

bool LocateBoardFile(std::string_view path, BoardEntry* place, ResolvedPath* resolved) {
  MappedPath mapped;
  bool dos_names = false;
  if (!MapForOpen(path, &mapped, &dos_names, resolved)) return false;
  return LocateUnderLinkRule(mapped, dos_names, place, resolved);
}

bool LocateHostFile(std::string_view host_path, BoardEntry* place, ResolvedPath* resolved) {
  MappedPath mapped;
  if (!mapped.host.Assign(host_path)) {
    errno = ENAMETOOLONG;
    return false;
  }
  mapped.root_length = mapped.host.size();
  return LocateUnderLinkRule(mapped, false, place, resolved);
}

CountedString<160> OpenFailureLine(std::string_view dos_path, const ResolvedPath& resolved) {
  if (resolved.unmapped_drive != 0) {
    return CountedString<160>(UnmappedDriveLine(resolved.unmapped_drive).view());
  }
  if (resolved.outside_drives) return OutsideDrivesLine(dos_path);
  if (resolved.refused_link) {
    return JoinTexts<160>({"Link ", dos_path, " not followed: it belongs to another user."});
  }
  return CountedString<160>();
}

CountedString<160> HardLinkLine(std::string_view dos_path) {
  return JoinTexts<160>({"Hard link ", dos_path, " not written: the file has other names."});
}

bool TempNameFor(const char* target, TempNaming naming, unsigned attempt, unsigned long process,
                 char* temp, size_t capacity) {
  const std::string_view name(target);
  size_t length = 0;
  const auto put = [&](std::string_view text) {
    if (length + text.size() >= capacity) return false;
    memcpy(temp + length, text.data(), text.size());
    length += text.size();
    temp[length] = '\0';
    return true;
  };
  if (naming == TempNaming::kBoardExtension) {
    size_t stem_end = name.rfind('.');
    if (stem_end == std::string_view::npos || stem_end == 0) stem_end = name.size();
    return put(name.substr(0, stem_end)) && put(".$$$");
  }
  char number[24];
  const auto decimal = [&number](unsigned long value) {
    const std::to_chars_result end = std::to_chars(number, number + sizeof(number), value);
    return std::string_view(number, static_cast<size_t>(end.ptr - number));
  };
  if (!put(".") || !put(name) || !put(".") || !put(decimal(process))) {
    return false;
  }
  return attempt == 0 || (put("-") && put(decimal(attempt)));
}

OpenProblem LastOpenProblem() {
  switch (errno) {
    case ENOENT:
      return OpenProblem::kMissing;
    case ENOTDIR:
      return OpenProblem::kNotADirectory;
    case ELOOP:
      return OpenProblem::kLinkNotFollowed;
    default:
      return OpenProblem::kOther;
  }
}

BoardFile& BoardFile::operator=(BoardFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

bool BoardEntry::Set(SystemHandle directory, const char* name, size_t length) {
  Reset();
  directory_ = directory;
  if (length > kMaxNameLength) return false;
  memcpy(name_, name, length);
  name_[length] = '\0';
  return true;
}

}  // namespace caldex
