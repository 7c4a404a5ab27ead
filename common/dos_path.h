// How the board's DOS paths ("C:\TRIBBS\MWORK\USERS.DAT") reach the host.
//
// CALDEX_DRIVE_<LETTER> names the host directory that stands for the root of
// that drive (CALDEX_DRIVE_C=/srv/bbs/c). A DOS path is cut to its first 79
// characters, then resolved component by component below that directory:
// "\" and "/" both separate, "." and ".." are resolved in the text itself and
// never climb above the drive's root, and names match regardless of ASCII
// letter case, an exact match first, so that "tribbs.sys" written on Linux is
// found as TRIBBS.SYS. A file that does not exist yet gets the spelling the
// DOS path gives it; directories are never created.
//
// On Windows a DOS path is a Windows path: a drive without its variable is
// the system's own drive of that letter, used as it is (its file system
// ignores letter case already).
//
// A path without a drive letter is taken against the current drive and
// directory: the host working directory seen as a DOS path when it lies under
// a mapped drive (or, on Windows, on a drive of its own). While it lies under none, the current
// drive is C for a path that starts at a root ("\BBS\X"), and a relative path is a host path. A
// path that starts with "/" and holds no backslash is a host path too. Host paths are used as they
// are, whole.
//
// A run that caldex-watch starts is the DOS side's (ConfineToDrives): every path is a DOS path on
// a mapped drive, one without a drive or a root taken against the call's DOS directory, never
// against a host directory; a host path and a drive without its variable (on Windows too) lead
// nowhere.
#ifndef CALDEX_COMMON_DOS_PATH_H_
#define CALDEX_COMMON_DOS_PATH_H_

#include <cstddef>
#include <string_view>

#include "common/counted_string.h"

namespace caldex {

constexpr size_t kDosPathOpenLimit = 79;
constexpr size_t kHostPathCapacity = 4096;

// A host path in a fixed buffer, always NUL-terminated. A text that does not
// fit leaves the path unchanged and reports false.
class HostPath {
 public:
  bool Assign(std::string_view text);
  bool Append(std::string_view text);
  void Truncate(size_t length);
  const char* c_str() const { return text_; }
  std::string_view view() const { return std::string_view(text_, length_); }
  size_t size() const { return length_; }

 private:
  char text_[kHostPathCapacity] = {};
  size_t length_ = 0;
};

struct MappedPath {
  HostPath host;
  size_t root_length = 0;   // the drive's directory, whose letter case is kept
  char unmapped_drive = 0;  // with kUnmappedDrive: the letter without its variable
};

// Makes every later mapping of this process the DOS side's, as a run that
// caldex-watch starts is: a name without a drive or a root is taken against
// `dos_directory` ("C:\TRIBBS": a drive, a colon, a separator, the rest), a
// host path leads nowhere (kOutsideDrives), nor does a drive without its
// CALDEX_DRIVE_<letter>, on Windows too. `host_file`, when not empty, is the
// one host path that still maps as it is: the drop file the watcher wrote
// for the run. Both texts must outlive the process's mappings.
void ConfineToDrives(std::string_view dos_directory, std::string_view host_file);

// ConfineToDrives for as long as it lives, then the mapping as it was: for
// the watcher's check of the configuration that a run will take.
class ConfinedToDrives {
 public:
  explicit ConfinedToDrives(std::string_view dos_directory);
  ~ConfinedToDrives();
  ConfinedToDrives(const ConfinedToDrives&) = delete;
  ConfinedToDrives& operator=(const ConfinedToDrives&) = delete;

 private:
  struct Saved {
    bool on;
    std::string_view dos_directory;
    std::string_view host_file;
  } saved_;
};

// The DOS path of the host directory `host` on the mapped drive it lies
// under ("/srv/bbs/c/TRIBBS/NODE1" with CALDEX_DRIVE_C=/srv/bbs/c is
// "C:\TRIBBS\NODE1"), the deepest drive directory winning. Returns the
// length written to `out`, 0 when it lies under no mapped drive or does not
// fit in `capacity`.
size_t DosPathOfHost(std::string_view host, char* out, size_t capacity);

// Where a DOS or host path led, for an open or a lookup: the host path, and
// what stood in the way of one that failed that its name alone does not show.
struct ResolvedPath {
  HostPath host;                // the host path used, or the one that failed
  char unmapped_drive = 0;      // no CALDEX_DRIVE_<letter> maps the path's drive
  bool outside_drives = false;  // a host path in a run confined to the drives
  bool refused_link = false;    // another user's link stood on the way (BoardFile::Open)
};

// "\" and "/" both separate the names of a DOS path.
inline bool IsDosSeparator(char c) {
  return c == '\\' || c == '/';
}

// True for a host path: it starts with "/" and holds no backslash.
bool IsHostPath(std::string_view path);

enum class MapResult {
  kMapped,         // below a drive's directory: letter case may still be matched
  kHost,           // a host path, used as it is
  kUnmappedDrive,  // the drive has no CALDEX_DRIVE_<letter>
  kOutsideDrives,  // a host path, while the process is confined to the drives
  kTooLong,
};

// Maps `dos_path` onto the host by its text alone, with no system call.
MapResult MapDosPath(std::string_view dos_path, MappedPath* out);

// "Drive D: is not mapped: set CALDEX_DRIVE_D to its host directory."
CountedString<80> UnmappedDriveLine(char drive);

// "Host path /home/bbs/X not used: a run of caldex-watch stays on the DOS drives."
CountedString<160> OutsideDrivesLine(std::string_view path);

// The full, upper-case form of `path` as messages show it: a DOS path
// ("C:\BBS\NODE1.CFG") when it names a drive or lies under a mapped drive,
// otherwise the absolute host path. Cut to `capacity` characters; returns
// the length written.
size_t ExpandPathForDisplay(std::string_view path, char* out, size_t capacity);

// A configuration argument as caldex takes it: without the blanks and
// control bytes around it (such as the CR that a batch file with DOS line
// ends leaves on its last word), cut to its first 80 characters. The
// watcher checks the very path that the run will open.
constexpr size_t kConfigArgumentLimit = 80;
std::string_view ConfigArgumentAsTaken(std::string_view argument);

// The configuration argument joined to a DOS directory ("C:\TRIBBS") the way
// DOS expands it: "NODE1.CFG" and "C:NODE1.CFG" below the directory,
// "\NODE1.CFG" (or "/NODE1.CFG") at its drive's root, "D:NODE1.CFG" at D's
// root (DOS keeps another drive's directory, which the snapshot does not
// hold), a full path as it is. The argument came from DOS, so it is a DOS
// name even where it looks like a host path. Returns the length written to
// `out`, cut to `capacity`.
size_t JoinDosDirectory(std::string_view dos_directory, std::string_view argument, char* out,
                        size_t capacity);

// The platform's part of the mapping (dos_path_posix.cc, dos_path_win.cc).

// The working directory as the host names it; false when it cannot be read.
bool ReadHostWorkingDirectory(HostPath* out);

// `host` in the full form the working directory has, which DriveRootLengthIn
// compares: as it is on Linux, through GetFullPathNameA on Windows ("/srv/c"
// is then on the current drive). False when it does not fit.
bool FullHostPath(std::string_view host, HostPath* out);

constexpr size_t kNotUnderRoot = static_cast<size_t>(-1);
// How much of the working directory `host` is the drive directory `root`
// (a CALDEX_DRIVE_<letter> value), or kNotUnderRoot when `host` does not lie
// under it.
size_t DriveRootLengthIn(std::string_view host, const char* root);

// The drive of the system's own that the working directory `host` is on,
// with the length of its root part in `root_length`; 0 where the system has
// no drives (Linux).
char OwnDriveOf(std::string_view host, size_t* root_length);

// The system's own path of the root of `drive` without its directory
// separator ("C:" on Windows); false where the system has no drives (Linux),
// so that a drive without its variable is not mapped.
bool OwnDrivePath(char drive, HostPath* out);

// A drive directory without its trailing slashes ("/srv/c/" -> "/srv/c");
// "/" stays.
std::string_view TrimTrailingSlashes(std::string_view root);

}  // namespace caldex

#endif  // CALDEX_COMMON_DOS_PATH_H_
