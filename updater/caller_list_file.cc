/*
 * Loads the caller list from its file, builds the current caller's entry and saves the list again.
 * LoadCallerList records in CallerListFile which file it opened and its attributes, and
 * SaveCallerList hands both to ReplaceFileContents, so a save needs an earlier load. Adding the
 * entry to the list happens between the two, outside these functions.
 */
#include "updater/caller_list_file.h"

#include "common/ascii.h"
#include "common/board_file.h"
#include "common/console.h"
#include "updater/messages.h"

namespace caldex {
namespace {

constexpr size_t kListBytes = kMaxCallers * kCallerEntrySize;

}  // namespace

bool LoadCallerList(CallerList* list, CallerListFile* file, Failure* failure) {
  ResolvedPath opened;
  const BoardFile opened_list =
      BoardFile::Open(kCallerListFile, OpenMode::kReadWriteCreate, &opened, &file->place);
  if (!opened_list.is_open()) {
    *failure = Failure::OpenFailed(kCallerListName, kCallerListFile, opened);
    return false;
  }
  // Taken from the open file: the size goes to ReadNewestCallers, and the attributes are kept for
  // the save.
  file->attributes = opened_list.Attributes();
  (void)ReadNewestCallers(opened_list, static_cast<uint64_t>(file->attributes.size), list);
  return true;
}

CallerEntry BuildCallerEntry(const Config& config, const DoorInfo& door, const TimeText& logon,
                             const TimeText& logoff) {
  // The mode is compared in capitals, so "alias" works too. An empty alias, or one such as " BOB",
  // falls back to the caller's name.
  const bool by_alias =
      UpperCopy(config.name_mode).view() == "ALIAS" && !door.alias.empty() && door.alias[0] != ' ';
  CallerEntry entry;
  entry.node = door.node;
  entry.name.Assign(by_alias ? door.alias.view() : door.name.view());
  entry.city.Assign(door.city.view());
  entry.rate = static_cast<uint16_t>(door.rate & 0xFFFF);
  entry.logon.Assign(logon.view());
  entry.logoff.Assign(logoff.view());
  return entry;
}

bool SaveCallerList(const CallerList& list, const CallerListFile& file, Locking locking,
                    Failure* failure) {
  uint8_t bytes[kListBytes];
  const size_t size = EncodeCallerList(list, bytes);
  // Rewriting in place is safe only among runs that take turns: without the
  // lock another run may be reading the list, or replacing it, meanwhile.
  const InPlaceRewrite in_place =
      locking == Locking::kHoldingLock ? InPlaceRewrite::kAllowed : InPlaceRewrite::kRefused;
  // Any result but kFailed counts as saved, and `failure` is then left untouched.
  if (ReplaceFileContents(file.place, bytes, size, file.attributes, locking, in_place) ==
      ReplaceResult::kFailed) {
    *failure = Failure::FileError(kCallerListName);
    return false;
  }
  return true;
}

}  // namespace caldex
