#include "updater/last_call.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/console.h"
#include "common/counted_string.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "updater/messages.h"

namespace caldex {
void StoreLastCaller(uint8_t* record, std::string_view name, std::string_view city) {
  OverwriteCountedText(record + kLastCallNameOffset, kLastCallNameCapacity, name);
  OverwriteCountedText(record + kLastCallCityOffset, kLastCallCityCapacity, city);
  OverwriteCountedText(record + kLastCallSecondNameOffset, kLastCallNameCapacity, name);
  OverwriteCountedText(record + kLastCallSecondCityOffset, kLastCallCityCapacity, city);
}

bool LastCallSwitchedOff(const Config& config) {
  return UpperCopy(config.last_call_directory).view() == "FD OFF";
}

bool UpdateLastCall(const Config& config, const DoorInfo& door, Locking locking, Failure* failure) {
  // One byte more than the record, to tell a longer file from one of 224.
  uint8_t record[kLastCallSize + 1] = {};
  const ConfigText path = JoinDosPath(config.last_call_directory, "\\LASTCALL.FD");

  ResolvedPath opened;
  const int fd = OpenBoardFile(path.view(), O_RDWR | kOpenFlags, 0, &opened);
  if (fd >= 0 && HasOtherNames(fd)) {
    // Its other names' file would change too; this one is left as it is.
    close(fd);
    TheConsole().Write(HardLinkLine(path.view()).view());
    TheConsole().NewLine();
    return true;
  }
  if (fd >= 0) {
    // A shorter file supplies what it has; the missing bytes stay zero. A
    // read of a regular file is short only at its end, so one read tells
    // the length too.
    const ssize_t got = pread(fd, record, sizeof(record), 0);
    const size_t old_size = got > 0 ? static_cast<size_t>(got) : 0;
    StoreLastCaller(record, door.name.view(), door.city.view());
    // The record fits one disk sector, so one write at offset 0 replaces
    // it whole, keeps owner and mode, and needs no temporary file. Failures
    // from here on go unreported, and the run goes on.
    if (WriteAllAt(fd, record, kLastCallSize, 0) && old_size != kLastCallSize) {
      (void)ftruncate(fd, static_cast<off_t>(kLastCallSize));
    }
    close(fd);
    return true;
  }
  const bool missing = errno == ENOENT;
  const bool link_refused = errno == ELOOP;
  // Said, and the step goes on to create the file.
  Failure::OpenFailed(JoinTexts<255>({path.view(), kLastCallMissing}).view(), path.view(), opened)
      .Report();
  const Failure invalid =
      Failure::FileError(JoinTexts<255>({path.view(), kLastCallInvalid}).view());
  // Nothing is created through a link that was not followed.
  if (link_refused) {
    *failure = invalid;
    return false;
  }

  StoreLastCaller(record, door.name.view(), door.city.view());
  if (missing) {
    // The new file goes where the open looked for it, past any link followed.
    BoardEntry place;
    ResolvedPath named;
    if (LocateBoardFile(path.view(), &place, &named)) {
      // A new file appears whole or not at all.
      if (ReplaceFileContents(place, record, kLastCallSize, ReplacedFileAttributes(), locking) ==
          ReplaceResult::kFailed) {
        *failure = invalid;
        return false;
      }
      return true;
    }
  }
  // Something stands at that name that cannot be opened for reading and
  // writing: it is written as the board's own tools would, which fails for
  // a directory or a file without write permission.
  const int created = OpenBoardFile(path.view(), O_WRONLY | O_CREAT | kOpenFlags, 0666, &opened);
  if (created < 0) {
    *failure = invalid;
    return false;
  }
  if (!HasOtherNames(created)) (void)RewriteOpenFile(created, record, kLastCallSize);
  close(created);
  return true;
}

}  // namespace caldex
