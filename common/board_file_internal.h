// The board file-system layer's own pieces (common/board_file.h): the
// policies written once in the shared files, and the primitives that each
// platform supplies for them (the *_posix.cc and the *_win.cc files). Only
// the layer's files include this header.
#ifndef CALDEX_COMMON_BOARD_FILE_INTERNAL_H_
#define CALDEX_COMMON_BOARD_FILE_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/dos_path.h"

namespace caldex {

// Maps a DOS or host path for an open; false, with errno and `resolved` set,
// for a path that leads nowhere. `dos_names` says whether the names below
// the drive's directory are DOS names, which may need their letter case
// matched.
bool MapForOpen(std::string_view path, MappedPath* mapped, bool* dos_names, ResolvedPath* resolved);

// How often a name of one's own is tried (TempNaming::kOwnProcess).
constexpr unsigned kOwnTempAttempts = 16;

// The temporary file's name for the `attempt`th try: the target's with the
// extension ".$$$", or ".NAME.PID" (".NAME.PID-2" and on for a later
// attempt) for a file of one's own, `process` being the PID; false when it
// does not fit in `capacity` bytes with its NUL.
bool TempNameFor(const char* target, TempNaming naming, unsigned attempt, unsigned long process,
                 char* temp, size_t capacity);

// The process number that a temporary name of one's own carries.
unsigned long CurrentProcessNumber();

// Finds the place of `mapped` under the link rule (link_rule_posix.cc,
// link_rule_win.cc) without opening the file itself: `entry` receives the
// holding directory and the file's name there (the existing name in any
// letter case, or the name as spelled for a file still to be made). A link
// at the last component is not followed, whoever owns it: it is the name
// that a replacement or delete then changes. False with errno set when a
// directory on the way is missing or a link on the way is refused. Windows
// matches names in any letter case by itself and ignores `dos_names`.
bool LocateUnderLinkRule(const MappedPath& mapped, bool dos_names, BoardEntry* entry,
                         ResolvedPath* resolved);

// The temporary file of a replacement (common/file_replace.cc): its name in
// the target's directory and, once made, its open handle. Windows names a
// file by its full path, kept here for the temporary file and the target
// so that each is looked up once; Linux goes through the directory's
// descriptor and leaves them empty.
struct TempFile {
  char name[kMaxNameLength + 1] = {};
  SystemHandle handle = kNoHandle;
  HostPath path;
  HostPath target_path;
};

// The primitives of a replacement, each platform's own. Those that return
// false leave errno set, except where said.

// Makes `temp->name` usable in the target's directory, and the target's
// own name; false when either cannot be had.
bool PlaceTempName(const BoardEntry& target, TempFile* temp);
bool PlaceTargetName(const BoardEntry& target, TempFile* temp);

// Creates the temporary file afresh, never through a link, its handle in
// `temp->handle`; EEXIST when the name is taken. `replacing` says that a
// file stands at the target, whose mode the new one gets once written.
bool CreateTempFile(const BoardEntry& target, TempFile* temp, bool replacing);

// Gives the temporary file the old one's owner and group; true when it
// ends up with both (always, where files keep no owner).
bool KeepsOwnership(const TempFile& temp, const ReplacedFileAttributes& old);

// All of `length` bytes to the temporary file, then the old file's mode
// (`old.exists`), or the data to the disk where a rename does not order it
// after the data.
bool WriteTempFile(const TempFile& temp, const uint8_t* data, size_t length,
                   const ReplacedFileAttributes& old);

// Whether the open temporary file is the one now named `temp.name`.
bool TempFileIsNamed(const BoardEntry& target, const TempFile& temp);

// Renames the temporary file over the target.
bool RenameTempOverTarget(const BoardEntry& target, const TempFile& temp);

// The errno that says why the replacement failed, right after the failing
// primitive.
int ReplacementError(const TempFile& temp);

// Removes the temporary name (what stands there, never through a link);
// closes its handle.
void RemoveTempName(const BoardEntry& target, const TempFile& temp);
void CloseTempFile(TempFile* temp);

// Rewrites the file named at `target` in place: the one that was loaded
// (`exists`), never a link put in its place since, nor a file of several
// names; or a new file where none is.
bool RewriteNamedFile(const BoardEntry& target, bool exists, const uint8_t* data, size_t length);

}  // namespace caldex

#endif  // CALDEX_COMMON_BOARD_FILE_INTERNAL_H_
