#include "updater/last_call.h"

#include "common/ascii.h"
#include "common/board_file.h"
#include "common/console.h"
#include "common/counted_string.h"
#include "common/dos_path.h"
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
  BoardFile file = BoardFile::Open(path.view(), OpenMode::kReadWrite, &opened);
  if (file.is_open() && file.HasOtherNames()) {
    // Its other names' file would change too; this one is left as it is.
    file.Close();
    TheConsole().Write(HardLinkLine(path.view()).view());
    TheConsole().NewLine();
    return true;
  }
  if (file.is_open()) {
    // A shorter file supplies what it has; the missing bytes stay zero. A
    // read of a regular file is short only at its end, so one read tells
    // the length too.
    const size_t old_size = file.ReadOnceAt(record, sizeof(record), 0);
    StoreLastCaller(record, door.name.view(), door.city.view());
    // The record fits one disk sector, so one write at offset 0 replaces
    // it whole, keeps owner and mode, and needs no temporary file. Failures
    // from here on go unreported, and the run goes on.
    if (file.WriteAtStart(record, kLastCallSize) && old_size != kLastCallSize) {
      (void)file.CutTo(kLastCallSize);
    }
    file.Close();
    return true;
  }
  const OpenProblem problem = LastOpenProblem();
  const bool missing = problem == OpenProblem::kMissing;
  const bool link_refused = problem == OpenProblem::kLinkNotFollowed;
  if (problem == OpenProblem::kOther) {
    // There, but not to be opened (read-only, a directory, held by another
    // program): its usual file error line, and nothing is created.
    *failure = Failure::OpenFailed(path.view(), path.view(), opened);
    return false;
  }
  // Said, and the step goes on to create the file.
  Failure::OpenFailed(kLastCallMissing, {path.view()}, path.view(), opened).Report();
  const Failure invalid = Failure::FileError(kLastCallInvalid, {path.view()});
  // Nothing is created through a link that was not followed.
  if (link_refused) {
    *failure = invalid;
    return false;
  }

  StoreLastCaller(record, door.name.view(), door.city.view());
  if (missing) {
    // The new file goes at the name, in the directory the open looked in:
    // a dangling link there is replaced, never followed to make a file
    // elsewhere.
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
  BoardFile created = BoardFile::Open(path.view(), OpenMode::kWriteCreate, &opened);
  if (!created.is_open()) {
    *failure = invalid;
    return false;
  }
  if (!created.HasOtherNames()) (void)created.RewriteInPlace(record, kLastCallSize);
  created.Close();
  return true;
}

}  // namespace caldex
