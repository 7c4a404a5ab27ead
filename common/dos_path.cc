#include "common/dos_path.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "common/ascii.h"
#include "common/slice.h"

namespace caldex {
namespace {

constexpr size_t kMaxComponents = 512;

// The names of a path after "." and ".." are resolved; ".." at the root stays there.
class Components {
 public:
  void Add(std::string_view name) {
    if (name.empty() || name == ".") return;
    if (name == "..") {
      if (count_ > 0) --count_;
      return;
    }
    if (count_ == kMaxComponents) {
      overflow_ = true;
      return;
    }
    items_[count_++] = name;
  }
  void AddAll(std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || IsDosSeparator(text[i])) {
        Add(Slice(text, start, i - start));
        start = i + 1;
      }
    }
  }
  size_t count() const { return count_; }
  std::string_view operator[](size_t i) const { return items_[i]; }
  bool overflow() const { return overflow_; }

 private:
  std::string_view items_[kMaxComponents];
  size_t count_ = 0;
  bool overflow_ = false;
};

const char* DriveRoot(char letter) {
  char name[] = "CALDEX_DRIVE_?";
  name[sizeof(name) - 2] = AsciiUpper(letter);
  const char* root = getenv(name);
  return (root != nullptr && root[0] != '\0') ? root : nullptr;
}

// Set by ConfineToDrives: the run is the DOS side's.
struct Confinement {
  bool on = false;
  std::string_view dos_directory;
  std::string_view host_file;
};
Confinement the_confinement;

// The working directory, and the mapped drive it lies under, if any.
struct WorkingDirectory {
  HostPath host;  // empty when it cannot be read
  char drive = 0;
  size_t root_length = 0;  // the drive's directory at the start of `host`
  std::string_view BelowRoot() const { return Slice(host.view(), root_length); }
};

void ReadWorkingDirectory(WorkingDirectory* cwd) {
  if (!ReadHostWorkingDirectory(&cwd->host)) return;
  const std::string_view host = cwd->host.view();
  size_t best_length = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* root_text = DriveRoot(letter);
    if (root_text == nullptr) continue;
    const size_t root_length = DriveRootLengthIn(host, root_text);
    if (root_length != kNotUnderRoot && root_length >= best_length) {
      best_length = root_length;
      cwd->drive = letter;
      cwd->root_length = root_length;
    }
  }
  // Under no mapped drive, the directory may still be on a drive of the
  // system's own (Windows).
  if (cwd->drive == 0) cwd->drive = OwnDriveOf(host, &cwd->root_length);
}

// Splits a DOS path into its drive and its components, taking a relative
// path against the working directory. Gives drive 0 for a host path. The
// components may point into `cwd`, so a parsed path is not copied.
struct ParsedPath {
  ParsedPath() = default;
  ParsedPath(const ParsedPath&) = delete;
  ParsedPath& operator=(const ParsedPath&) = delete;

  char drive = 0;
  Components components;
  std::string_view host_relative;  // a relative path while no drive holds the cwd
  WorkingDirectory cwd;            // read only for a path that needs it
};

void ParseDosPath(std::string_view text, ParsedPath* parsed) {
  std::string_view rest = text;
  char drive = 0;
  if (rest.size() >= 2 && IsAsciiLetter(rest[0]) && rest[1] == ':') {
    drive = AsciiUpper(rest[0]);
    rest.remove_prefix(2);
  }
  const bool from_root = !rest.empty() && IsDosSeparator(rest[0]);
  if (the_confinement.on && (drive == 0 || !from_root)) {
    // Against the call's DOS directory, as DOS took the name; another
    // drive's directory is its root, which the snapshot does not hold.
    const std::string_view directory = the_confinement.dos_directory;
    const char current_drive = AsciiUpper(directory[0]);
    if (drive == 0) drive = current_drive;
    if (!from_root && drive == current_drive) parsed->components.AddAll(Slice(directory, 2));
  } else if (drive == 0 || !from_root) {
    const WorkingDirectory& cwd = parsed->cwd;
    ReadWorkingDirectory(&parsed->cwd);
    if (drive == 0 && !from_root && cwd.drive == 0) {
      parsed->host_relative = rest;
      return;
    }
    if (drive == 0) drive = cwd.drive != 0 ? cwd.drive : 'C';
    if (!from_root && cwd.drive == drive) parsed->components.AddAll(cwd.BelowRoot());
  }
  parsed->drive = drive;
  parsed->components.AddAll(rest);
}

bool AppendComponents(const Components& components, char separator, HostPath* out) {
  for (size_t i = 0; i < components.count(); ++i) {
    if (!out->Append(std::string_view(&separator, 1)) || !out->Append(components[i])) return false;
  }
  return true;
}

}  // namespace

std::string_view TrimTrailingSlashes(std::string_view root) {
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  return root;
}

bool IsHostPath(std::string_view path) {
  return !path.empty() && path[0] == '/' && path.find('\\') == std::string_view::npos;
}

bool HostPath::Assign(std::string_view text) {
  if (text.size() >= kHostPathCapacity) return false;
  memcpy(text_, text.data(), text.size());
  length_ = text.size();
  text_[length_] = '\0';
  return true;
}

bool HostPath::Append(std::string_view text) {
  if (length_ + text.size() >= kHostPathCapacity) return false;
  memcpy(text_ + length_, text.data(), text.size());
  length_ += text.size();
  text_[length_] = '\0';
  return true;
}

void HostPath::Truncate(size_t length) {
  if (length >= length_) return;
  length_ = length;
  text_[length_] = '\0';
}

void ConfineToDrives(std::string_view dos_directory, std::string_view host_file) {
  the_confinement = {.on = true, .dos_directory = dos_directory, .host_file = host_file};
}

ConfinedToDrives::ConfinedToDrives(std::string_view dos_directory)
    : saved_{the_confinement.on, the_confinement.dos_directory, the_confinement.host_file} {
  ConfineToDrives(dos_directory, "");
}

ConfinedToDrives::~ConfinedToDrives() {
  the_confinement = {
      .on = saved_.on, .dos_directory = saved_.dos_directory, .host_file = saved_.host_file};
}

size_t DosPathOfHost(std::string_view given, char* out, size_t capacity) {
  HostPath full;
  if (!FullHostPath(given, &full)) return 0;
  const std::string_view host = full.view();
  char drive = 0;
  size_t best_length = 0;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* root_text = DriveRoot(letter);
    if (root_text == nullptr) continue;
    const size_t root_length = DriveRootLengthIn(host, root_text);
    if (root_length != kNotUnderRoot && (drive == 0 || root_length >= best_length)) {
      best_length = root_length;
      drive = letter;
    }
  }
  if (drive == 0) return 0;
  Components below;
  below.AddAll(Slice(host, best_length));
  HostPath dos;
  const char root[3] = {drive, ':', '\\'};
  dos.Assign(std::string_view(root, sizeof(root)));
  for (size_t i = 0; i < below.count(); ++i) {
    if ((i > 0 && !dos.Append("\\")) || !dos.Append(below[i])) return 0;
  }
  if (below.overflow() || dos.size() > capacity) return 0;
  memcpy(out, dos.c_str(), dos.size());
  return dos.size();
}

MapResult MapDosPath(std::string_view dos_path, MappedPath* out) {
  out->root_length = 0;
  out->unmapped_drive = 0;
  if (the_confinement.on && IsHostPath(dos_path) && dos_path != the_confinement.host_file) {
    out->host.Truncate(0);
    return MapResult::kOutsideDrives;
  }
  if (IsHostPath(dos_path)) {
    if (!out->host.Assign(dos_path)) return MapResult::kTooLong;
    out->root_length = out->host.size();
    return MapResult::kHost;
  }
  const std::string_view text = Slice(dos_path, 0, kDosPathOpenLimit);
  ParsedPath parsed;
  ParseDosPath(text, &parsed);
  if (parsed.drive == 0) {
    out->host.Truncate(0);
    for (char c : parsed.host_relative) {
      const char slash = '/';
      if (!out->host.Append(std::string_view(c == '\\' ? &slash : &c, 1))) {
        return MapResult::kTooLong;
      }
    }
    out->root_length = out->host.size();
    return MapResult::kHost;
  }
  const char* root = DriveRoot(parsed.drive);
  if (parsed.components.overflow()) return MapResult::kTooLong;
  if (root == nullptr) {
    // A drive of the system's own (Windows) is that drive, except in a run
    // confined to the mapped drives; elsewhere the drive needs its variable.
    if (the_confinement.on || !OwnDrivePath(parsed.drive, &out->host)) {
      out->unmapped_drive = parsed.drive;
      return MapResult::kUnmappedDrive;
    }
    out->root_length = out->host.size();
    if (!AppendComponents(parsed.components, '\\', &out->host)) return MapResult::kTooLong;
    if (parsed.components.count() == 0 && !out->host.Append("\\")) return MapResult::kTooLong;
    return MapResult::kMapped;
  }
  const std::string_view root_view = TrimTrailingSlashes(root);
  if (!out->host.Assign(root_view == "/" ? "" : root_view)) return MapResult::kTooLong;
  out->root_length = out->host.size();
  if (!AppendComponents(parsed.components, '/', &out->host)) return MapResult::kTooLong;
  if (out->host.size() == 0) out->host.Assign("/");
  return MapResult::kMapped;
}

CountedString<80> UnmappedDriveLine(char drive) {
  const char letter[1] = {drive};
  const std::string_view name(letter, 1);
  return JoinTexts<80>(
      {"Drive ", name, ": is not mapped: set CALDEX_DRIVE_", name, " to its host directory."});
}

CountedString<160> OutsideDrivesLine(std::string_view path) {
  return JoinTexts<160>(
      {"Host path ", path, " not used: a run of caldex-watch stays on the DOS drives."});
}

size_t ExpandPathForDisplay(std::string_view path, char* out, size_t capacity) {
  HostPath expanded;
  ParsedPath parsed;
  if (IsHostPath(path)) {
    parsed.components.AddAll(path);
    AppendComponents(parsed.components, '/', &expanded);
    if (expanded.size() == 0) expanded.Assign("/");
  } else {
    ParseDosPath(path, &parsed);
    if (parsed.drive == 0) {
      Components host;
      host.AddAll(parsed.cwd.host.view());
      host.AddAll(parsed.host_relative);
      AppendComponents(host, '/', &expanded);
    } else {
      const char drive[3] = {parsed.drive, ':', '\0'};
      expanded.Assign(drive);
      AppendComponents(parsed.components, '\\', &expanded);
      if (parsed.components.count() == 0) expanded.Append("\\");
    }
  }
  size_t length = 0;
  for (char c : expanded.view()) {
    if (length == capacity) break;
    out[length++] = AsciiUpper(c);
  }
  return length;
}

std::string_view ConfigArgumentAsTaken(std::string_view argument) {
  while (!argument.empty() && static_cast<unsigned char>(argument.front()) <= ' ') {
    argument.remove_prefix(1);
  }
  while (!argument.empty() && static_cast<unsigned char>(argument.back()) <= ' ') {
    argument.remove_suffix(1);
  }
  return Slice(argument, 0, kConfigArgumentLimit);
}

size_t JoinDosDirectory(std::string_view dos_directory, std::string_view argument, char* out,
                        size_t capacity) {
  size_t length = 0;
  const auto put = [out, capacity, &length](std::string_view text) {
    for (char c : text) {
      if (length == capacity) return;
      out[length++] = c;
    }
  };
  const auto put_below = [&put, &length, out](std::string_view directory, std::string_view rest) {
    put(directory);
    if (length > 0 && !IsDosSeparator(out[length - 1])) put("\\");
    put(rest);
  };
  if (dos_directory.size() < 3) {
    put(argument);
    return length;
  }
  const char current_drive = AsciiUpper(dos_directory[0]);
  if (argument.size() >= 2 && IsAsciiLetter(argument[0]) && argument[1] == ':') {
    const std::string_view rest = Slice(argument, 2);
    if (!rest.empty() && IsDosSeparator(rest[0])) {
      put(argument);
    } else if (AsciiUpper(argument[0]) == current_drive) {
      put_below(dos_directory, rest);
    } else {
      put_below(Slice(argument, 0, 2), rest);
    }
  } else if (!argument.empty() && IsDosSeparator(argument[0])) {
    put(Slice(dos_directory, 0, 2));
    put(argument);
  } else {
    put_below(dos_directory, argument);
  }
  return length;
}

}  // namespace caldex
