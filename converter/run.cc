#include "converter/run.h"

#include "common/banner.h"
#include "common/board_file.h"
#include "common/console.h"
#include "common/dos_path.h"
#include "common/failure.h"
#include "common/run_lock.h"
#include "converter/conversion.h"
#include "converter/messages.h"
#include "converter/old_caller_entry.h"
#include "list/caller_entry.h"

namespace caldex {
namespace {

constexpr size_t kMaxOldBytes = kMaxCallers * kOldCallerEntrySize;
constexpr size_t kMaxNewBytes = kMaxCallers * kCallerEntrySize;

void ShowConverterBanner() {
  Console& console = TheConsole();
  SetColors(14, 0);
  console.Write(kConverterTitle);
  console.NewLine();
  console.Write(kCreditText);
  console.NewLine();
}

[[noreturn]] void EndAlreadyConverted() {
  Console& console = TheConsole();
  SetColors(12, 0);
  console.NewLine();
  console.WriteChar('\a');
  console.Write(kNoProcessingNecessary.text);
  console.NewLine();
  EndRun();
}

[[noreturn]] void DeleteCorruptFile(const BoardEntry& place, bool has_other_names) {
  Console& console = TheConsole();
  SetColors(12, 0);
  console.Write("\a\a\a");
  console.Write(kDataFileCorrupt.text);
  SetColors(7, 0);
  console.NewLine();
  // `place` is the name CALDEX.DAT in its directory: when that is a link
  // (of the converter's user or root, the only ones followed), the link is
  // deleted, never the file it leads to. A list with other names is left
  // alone, since they may be files that matter elsewhere. Nothing is shown
  // when the delete fails: the operator has been told.
  if (has_other_names) {
    console.Write(HardLinkLine(kCallerListFile).view());
    console.NewLine();
    EndRun();
  }
  (void)RemoveBoardEntry(place);
  EndRun();
}

[[noreturn]] void EndProcessComplete() {
  Console& console = TheConsole();
  console.NewLine();
  SetColors(13, 0);
  console.Write(kProcessComplete.text);
  SetColors(7, 0);
  console.NewLine();
  EndRun();
}

// Reads the old records and replaces the file with the new ones; the old
// list stays as it was unless the new one was written whole. False, with
// what went wrong in `failure`, when the list was not converted.
bool ConvertFile(BoardFile* list, const BoardEntry& place, uint64_t file_length, Locking locking,
                 Failure* failure) {
  const size_t records = static_cast<size_t>(file_length / kOldCallerEntrySize);
  const size_t old_length = records * kOldCallerEntrySize;
  uint8_t old_bytes[kMaxOldBytes];
  if (old_length > sizeof(old_bytes)) {
    *failure = Failure::FileError(kConvertedListName);
    return false;
  }
  const size_t got = list->ReadAt(old_bytes, old_length, 0);
  const ReplacedFileAttributes old = list->Attributes();
  list->Close();
  // A file that cannot be read whole is not replaced by a partial list.
  if (got != old_length) {
    *failure = Failure::FileError(kConvertedListName);
    return false;
  }

  uint8_t new_bytes[kMaxNewBytes];
  const size_t new_length = ConvertRecords(old_bytes, old_length, new_bytes, sizeof(new_bytes));
  // Without the run lock a temporary file that already exists may belong to
  // a running updater, and is left alone.
  if (ReplaceFileContents(place, new_bytes, new_length, old, locking, InPlaceRewrite::kRefused) ==
      ReplaceResult::kFailed) {
    // In the banner's colours, without "File Error: " in front.
    *failure = Failure::Line(kUnableToCreateList);
    return false;
  }
  return true;
}

}  // namespace

void RunConverter() {
  ResolvedPath opened;
  ShowConverterBanner();
  // A file that does not allow writing counts as missing: it could not be
  // converted or deleted.
  BoardFile list = BoardFile::Open(kCallerListFile, OpenMode::kReadWrite, &opened);
  if (!list.is_open())
    EndRunWith(Failure::OpenFailed(kNoListToConvert.text, kCallerListFile, opened));
  // Under the nodes' run lock no node saves the list while it is converted.
  // The file is opened again once the lock is held, since a node may have
  // replaced it in the meantime; a board without a list gets no lock file.
  list.Close();
  RunLock lock;
  const Locking locking = lock.Take();
  BoardEntry place;
  list = BoardFile::Open(kCallerListFile, OpenMode::kReadWrite, &opened, &place);
  if (!list.is_open())
    EndRunWith(Failure::OpenFailed(kNoListToConvert.text, kCallerListFile, opened));

  // The length decides whether the file is deleted, so without it the run
  // stops here.
  FileStatus status;
  if (!list.Status(&status)) {
    list.Close();
    EndRunWith(Failure::FileError(kConvertedListName));
  }
  const uint64_t file_length = status.size;

  switch (DecideConversion(file_length)) {
    case ConversionOutcome::kAlreadyConverted:
      list.Close();
      EndAlreadyConverted();
    case ConversionOutcome::kCorrupt: {
      const bool has_other_names = list.HasOtherNames();
      list.Close();
      DeleteCorruptFile(place, has_other_names);
    }
    case ConversionOutcome::kTooManyRecords:
      list.Close();
      break;
    case ConversionOutcome::kConvert: {
      Failure failure;
      if (!ConvertFile(&list, place, file_length, locking, &failure)) EndRunWith(failure);
      break;
    }
  }
  EndProcessComplete();
}

}  // namespace caldex
