// Whether a request may start a run with the configuration file it names.
//
// Anyone who can write a node's directory may ask for a run, but the
// configuration decides which files the run reads and writes, so it has to
// be one the board's user set up: a regular file of a single name that
// belongs to the watcher's user or to root and that nobody else can write
// (no group or other write bit), as sshd refuses an authorized_keys file
// that others can change. So must the directory that holds it: a member who
// may write there could put a file of the board's user in its place, one the
// user wrote with her text in it (a request, a bulletin). Every directory
// above, up to "/", belongs to the watcher's user or root and is the same or
// has the sticky bit, so that nobody else can rename the way to it.
// On Linux the directories are those of the file's real path, as the kernel
// names the open file; on Windows only the file's own access list is looked
// at. The path is taken as caldex takes its argument:
// blanks around it dropped, cut to 80 characters, a DOS path through the
// drive mapping or a host path, links followed only under OpenBoardFile's
// rule. The checked file's device and inode go to the run
// (common/checked_config.h), so that a file swapped in after the check is
// refused by caldex itself.
#ifndef CALDEX_WATCHER_CONFIG_CHECK_H_
#define CALDEX_WATCHER_CONFIG_CHECK_H_

#include <cstdint>
#include <string_view>

#include "common/checked_config.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"

namespace caldex {

enum class ConfigVerdict {
  kTrusted,
  kCannotOpen,        // missing, unreadable, an unmapped drive or a refused link
  kNotRegular,        // a directory, FIFO, device or socket
  kSeveralNames,      // hard links: another name may be anyone's
  kOtherOwner,        // neither the watcher's user's nor root's
  kWritableByOthers,  // a group or other write bit
  // The directory that holds it, or one above it (`directory`, with
  // `owner` and `mode` its own then):
  kDirectoryOtherOwner,        // neither the watcher's user's nor root's
  kDirectoryWritableByOthers,  // a group or other write bit (above it: without the sticky bit)
  kMoved,                      // its real path no longer led to it while it was looked at
};

struct ConfigCheck {
  ConfigVerdict verdict = ConfigVerdict::kCannotOpen;
  CheckedConfig identity;   // with kTrusted
  int error = 0;            // errno of kCannotOpen
  CountedString<160> path;  // the path that was opened, as caldex takes it
  ResolvedPath resolved;
  uint32_t owner = 0;  // the owner's user id (on Windows, the last part of its SID)
  uint32_t mode = 0;   // the permission bits (on Windows, 0022 when others may write)
  uint64_t links = 0;
  HostPath directory;          // with kDirectoryOtherOwner and kDirectoryWritableByOthers
  bool own_directory = false;  // `directory` is the one that holds the file
};

// Whether a directory on the way to a configuration may stay as it is:
// it belongs to `user` or root, and nobody else may write it, or, for one
// above the file's own directory, it has the sticky bit. kTrusted, or why not.
ConfigVerdict JudgeConfigDirectory(uint32_t owner, uint32_t mode, uint32_t user,
                                   bool own_directory);

// Adds the write bits of `mode` that let others write ("group write bit",
// "other write bit" or both), then " (mode 0775)" with all four digits.
void DescribeWriteBits(uint32_t mode, LineBuilder* line, std::string_view between = {});

// Looks at the configuration at `path`, taken as caldex takes it already.
void CheckConfigPath(std::string_view path, ConfigCheck* check);

// Opens and looks at the configuration that `argument` (a request's first
// line) names.
void CheckConfig(std::string_view argument, ConfigCheck* check);

// The same for the configuration of a run in a DOS directory (a snapshot's,
// or a CALDEX.RUN's node directory): its argument expanded against it and
// mapped as caldex maps it with --dos-directory.
void CheckSnapshotConfig(std::string_view dos_directory, std::string_view argument,
                         ConfigCheck* check);

// Adds why the configuration is refused to `line`, after "<request> names
// <path>: ".
void DescribeConfigRefusal(const ConfigCheck& check, LineBuilder* line);

// The refusals whose words are each platform's (config_check_posix.cc,
// config_check_win.cc): a configuration of another owner, and one that
// others may write (Linux: its write bits; Windows: its access list).
void DescribeOtherOwner(const ConfigCheck& check, LineBuilder* line);
void DescribeWritableByOthers(const ConfigCheck& check, LineBuilder* line);

}  // namespace caldex

#endif  // CALDEX_WATCHER_CONFIG_CHECK_H_
