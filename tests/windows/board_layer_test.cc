// The Windows implementation of the board file-system layer, in process:
// a program of the Windows build that tests/windows_layer_e2e_test.cc runs
// under Wine on a board that test lays out (CALDEX_DRIVE_C set, with the
// directory DATA on it). It says "FAIL:" and what for each check that
// does not hold, "ok" at the end when all did, and exits non-zero on any
// failure. GoogleTest is not built for mingw-w64, hence the small checks.
#include <errno.h>
#include <string.h>
#include <windows.h>

#include <string_view>

#include "common/board_directory.h"
#include "common/board_file.h"
#include "common/console.h"
#include "common/directory_reader.h"
#include "common/program_info.h"
#include "common/run_lock.h"

namespace caldex {
namespace {

int failures = 0;

// Lines go out through the layer, as the programs' do: bytes as they are.
void Say(std::string_view text) {
  (void)WriteStandardOutput(text.data(), text.size());
}

void Check(bool holds, const char* what) {
  if (holds) return;
  ++failures;
  Say("FAIL: ");
  Say(what);
  Say("\n");
}

std::string_view Contents(const BoardFile& file, char* buffer, size_t capacity) {
  return std::string_view(buffer, file.ReadAt(buffer, capacity, 0));
}

void ModesOpenCreateOrFail() {
  ResolvedPath resolved;
  BoardFile missing = BoardFile::Open("C:\\DATA\\NONE.DAT", OpenMode::kRead, &resolved);
  Check(!missing.is_open() && LastOpenProblem() == OpenProblem::kMissing,
        "a missing file does not open for reading, and is missing");
  BoardFile made = BoardFile::Open("C:\\DATA\\NEW.DAT", OpenMode::kReadWriteCreate, &resolved);
  Check(made.is_open(), "kReadWriteCreate creates a file");
  Check(made.WriteAtStart("0123456789", 10), "ten bytes are written at the start");
  Check(made.RewriteInPlace("abc", 3), "the rewrite in place writes and cuts");
  char buffer[32];
  Check(Contents(made, buffer, sizeof(buffer)) == "abc", "the rewritten file holds only abc");
  FileStatus status;
  Check(made.Status(&status) && status.kind == FileKind::kRegular && status.size == 3 &&
            status.links == 1,
        "the status is a regular file of three bytes with one name");
  BoardFile directory = BoardFile::Open("C:\\DATA", OpenMode::kDirectory, &resolved);
  Check(directory.is_open() && directory.IsDirectory(), "a directory opens as one");
  BoardFile not_directory = BoardFile::Open("C:\\DATA\\NEW.DAT", OpenMode::kDirectory, &resolved);
  Check(!not_directory.is_open(), "a file does not open as a directory");
  BoardFile written = BoardFile::Open("C:\\DATA", OpenMode::kReadWrite, &resolved);
  Check(!written.is_open() && errno == EISDIR, "a directory does not open for writing (EISDIR)");
}

void ReplacementRenamesOverTheTarget() {
  ResolvedPath resolved;
  BoardEntry place;
  BoardFile old =
      BoardFile::Open("C:\\DATA\\LIST.DAT", OpenMode::kReadWriteCreate, &resolved, &place);
  Check(old.is_open() && place.valid(), "the list opens with its place");
  Check(old.WriteAtStart("old contents", 12), "the old contents are written");
  const ReplacedFileAttributes attributes = old.Attributes();
  Check(attributes.exists && attributes.regular && attributes.size == 12,
        "the attributes are those of a regular file of 12 bytes");
  // A temporary file that a killed run left goes first under the lock.
  BoardFile left = BoardFile::Open("C:\\DATA\\LIST.$$$", OpenMode::kWriteCreate, &resolved);
  Check(left.WriteAtStart("half", 4), "a killed run's temporary file is there");
  left.Close();
  // Windows replaces no file that is open (without the rename semantics of
  // Windows 10's newest file systems), so the programs close a file before
  // they replace it.
  old.Close();
  const uint8_t data[] = {'n', 'e', 'w'};
  Check(ReplaceFileContents(place, data, sizeof(data), attributes, Locking::kWithoutLock,
                            InPlaceRewrite::kRefused) == ReplaceResult::kFailed,
        "without the lock another run's temporary file is left alone");
  Check(ReplaceFileContents(place, data, sizeof(data), attributes, Locking::kHoldingLock) ==
            ReplaceResult::kReplaced,
        "under the lock the list is replaced by rename");
  char buffer[32];
  BoardFile now = BoardFile::Open("C:\\DATA\\LIST.DAT", OpenMode::kRead, &resolved);
  Check(Contents(now, buffer, sizeof(buffer)) == "new", "the list now holds the new contents");
  BoardFile temp = BoardFile::Open("C:\\DATA\\LIST.$$$", OpenMode::kRead, &resolved);
  Check(!temp.is_open(), "no temporary file is left");
  now.Close();
  Check(RemoveBoardEntry(place), "the list is removed at its place");
  BoardFile gone = BoardFile::Open("C:\\DATA\\LIST.DAT", OpenMode::kRead, &resolved);
  Check(!gone.is_open(), "the removed list is gone");
}

DWORD WINAPI CloseAfterAMoment(void* file) {
  Sleep(150);
  CloseHandle(static_cast<HANDLE>(file));
  return 0;
}

// A reader that holds the list open, as a web server holds a page it
// sends, delays the rename until it lets go; it does not make it fail.
void AReaderHoldingTheTargetIsWaitedFor() {
  ResolvedPath resolved;
  BoardEntry place;
  BoardFile list =
      BoardFile::Open("C:\\DATA\\HELD.DAT", OpenMode::kReadWriteCreate, &resolved, &place);
  Check(list.WriteAtStart("old", 3), "the held list is written");
  const ReplacedFileAttributes attributes = list.Attributes();
  list.Close();
  HANDLE reader = CreateFileA(resolved.host.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(reader != INVALID_HANDLE_VALUE, "a reader holds the list open");
  HANDLE closer = CreateThread(nullptr, 0, CloseAfterAMoment, reader, 0, nullptr);
  const uint8_t data[] = {'n', 'e', 'w'};
  Check(ReplaceFileContents(place, data, sizeof(data), attributes, Locking::kHoldingLock) ==
            ReplaceResult::kReplaced,
        "the list is replaced once the reader has let go");
  WaitForSingleObject(closer, INFINITE);
  CloseHandle(closer);
  char buffer[32];
  BoardFile now = BoardFile::Open("C:\\DATA\\HELD.DAT", OpenMode::kRead, &resolved);
  Check(Contents(now, buffer, sizeof(buffer)) == "new", "the held list holds the new contents");
}

// TWO.DAT and ALSO.DAT, which the test made as two names of one file.
void AFileOfTwoNamesIsNeverWrittenInPlace() {
  ResolvedPath resolved;
  BoardEntry place;
  BoardFile two = BoardFile::Open("C:\\DATA\\TWO.DAT", OpenMode::kRead, &resolved, &place);
  Check(two.is_open() && two.HasOtherNames(), "a file of two names says so");
  const ReplacedFileAttributes attributes = two.Attributes();
  two.Close();
  const uint8_t data[] = {'x'};
  Check(ReplaceFileContents(place, data, sizeof(data), attributes, Locking::kHoldingLock,
                            InPlaceRewrite::kAllowed) == ReplaceResult::kReplaced,
        "a file of two names is replaced by rename");
  // Another run's temporary file in the way: no rename, and no rewrite in
  // place of a file of two names either.
  BoardFile other_run = BoardFile::Open("C:\\DATA\\TWO.$$$", OpenMode::kWriteCreate, &resolved);
  other_run.Close();
  Check(ReplaceFileContents(place, data, sizeof(data), attributes, Locking::kWithoutLock,
                            InPlaceRewrite::kAllowed) == ReplaceResult::kFailed,
        "a file of two names is never rewritten in place");
  char buffer[32];
  BoardFile also = BoardFile::Open("C:\\DATA\\ALSO.DAT", OpenMode::kRead, &resolved);
  Check(Contents(also, buffer, sizeof(buffer)) == "shared", "its other name keeps its contents");
}

void LocksOfTwoHandlesExcludeEachOther() {
  ResolvedPath resolved;
  BoardFile holder = BoardFile::Open("C:\\DATA\\CALDEX.LCK", OpenMode::kLockFile, &resolved);
  BoardFile reader = BoardFile::Open("C:\\DATA\\CALDEX.LCK", OpenMode::kRead, &resolved);
  Check(holder.is_open() && reader.is_open(), "the lock file opens twice");
  Check(TakeLock(holder, LockKind::kExclusive, 0) == LockWait::kTaken,
        "the exclusive lock is taken");
  Check(TakeLock(reader, LockKind::kShared, 0) == LockWait::kTimedOut,
        "a shared lock waits for an exclusive one");
  Check(TakeLock(reader, LockKind::kShared, 0.1) == LockWait::kTimedOut,
        "a bounded wait ends at its bound");
  holder.Close();
  Check(TakeLock(reader, LockKind::kShared, 0) == LockWait::kTaken,
        "the lock goes with the handle's close");
}

// LINKED, which the test made as a link to DATA: the running user's own,
// so it is followed.
void TheUsersOwnLinkIsFollowed() {
  ResolvedPath resolved;
  BoardEntry place;
  BoardFile through = BoardFile::Open("C:\\LINKED\\ALSO.DAT", OpenMode::kRead, &resolved, &place);
  Check(through.is_open() && !resolved.refused_link, "the user's own link is followed");
  Check(place.valid() && strcmp(place.name(), "ALSO.DAT") == 0,
        "the place is the file's in the link's target");
}

// POINTER.DAT, which the test made as a link to TARGET.DAT, and which Wine
// shows as a plain file: the check of its path sees no link, the handle's
// final path is TARGET.DAT's, and so the open is refused. The place of the
// name is the link's own, and the file it leads to is never deleted.
void AnOpenThatEndsElsewhereIsRefusedAndTheNameIsWhatIsDeleted() {
  ResolvedPath resolved;
  BoardFile through = BoardFile::Open("C:\\DATA\\POINTER.DAT", OpenMode::kRead, &resolved);
  Check(!through.is_open() && resolved.refused_link && errno == ELOOP,
        "an open whose final path is not the path checked is refused");
  BoardEntry place;
  Check(LocateBoardFile("C:\\DATA\\POINTER.DAT", &place, &resolved) &&
            strcmp(place.name(), "POINTER.DAT") == 0,
        "the place of a link's name is that name");
  // Wine opens the file a host's link leads to even when asked for the link
  // itself, so the name is not deleted either.
  Check(!RemoveBoardEntry(place) && errno == ELOOP,
        "a name whose handle ends elsewhere is not deleted");
  char buffer[32];
  BoardFile target = BoardFile::Open("C:\\DATA\\TARGET.DAT", OpenMode::kRead, &resolved);
  Check(target.is_open() && Contents(target, buffer, sizeof(buffer)) == "target",
        "the file it led to stays");
  BoardEntry located;
  Check(LocateBoardFile("C:\\DATA\\DANGLING.DAT", &located, &resolved) &&
            strcmp(located.name(), "DANGLING.DAT") == 0,
        "a dangling link's place is its own name");
}

void TheDirectoryReaderListsEveryName() {
  ResolvedPath resolved;
  BoardFile directory = BoardFile::Open("C:\\DATA", OpenMode::kDirectory, &resolved);
  DirectoryReader reader(directory.handle());
  bool found = false;
  int names = 0;
  std::string_view name;
  while (reader.Next(&name)) {
    ++names;
    found = found || name == "ALSO.DAT";
  }
  Check(found && names >= 4, "the reader lists the directory's names");
}

// Each listing of an open board directory shows the names as they are then:
// one made after the first listing is in the second.
void EachListingOfABoardDirectoryIsNew() {
  ResolvedPath resolved;
  BoardDirectory directory;
  Check(directory.Open("C:\\DATA", &resolved), "the board directory opens");
  const auto lists = [&](std::string_view wanted) {
    BoardDirectoryEntries entries(directory);
    std::string_view name;
    while (entries.Next(&name)) {
      if (name == wanted) return true;
    }
    return false;
  };
  Check(!lists("LATER.DAT"), "a name not made yet is not listed");
  Check(directory.OpenName("LATER.DAT", NameOpen::kCreateNew).is_open(), "a new name is made");
  Check(lists("LATER.DAT"), "the next listing shows the new name");
  Check(directory.Remove("LATER.DAT") && !lists("LATER.DAT"),
        "the listing after its removal does not");
}

void TheProgramKnowsItsOwnPath() {
  HostPath self;
  constexpr std::string_view kName = "\\caldex-board-layer-test.exe";
  Check(OwnProgramPath(&self) && self.size() > kName.size() &&
            self.view().substr(self.size() - kName.size()) == kName,
        "the program's own path ends in its file's name");
}

}  // namespace
}  // namespace caldex

int main() {
  caldex::TheProgramKnowsItsOwnPath();
  caldex::AReaderHoldingTheTargetIsWaitedFor();
  caldex::ModesOpenCreateOrFail();
  caldex::ReplacementRenamesOverTheTarget();
  caldex::AFileOfTwoNamesIsNeverWrittenInPlace();
  caldex::LocksOfTwoHandlesExcludeEachOther();
  caldex::TheUsersOwnLinkIsFollowed();
  caldex::AnOpenThatEndsElsewhereIsRefusedAndTheNameIsWhatIsDeleted();
  caldex::TheDirectoryReaderListsEveryName();
  caldex::EachListingOfABoardDirectoryIsNew();
  if (caldex::failures == 0) caldex::Say("ok\n");
  return caldex::failures == 0 ? 0 : 1;
}
