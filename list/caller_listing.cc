#include "list/caller_listing.h"

#include <errno.h>

#include <cstdlib>

#include "common/board_file.h"
#include "common/caller_text.h"
#include "common/dos_path.h"
#include "common/run_lock.h"
#include "list/caller_entry.h"

namespace caldex {
namespace {

// Takes a shared lock on the run lock file when there is one; returns the
// file that holds it until the read is done, not open without the lock. The
// file is opened read-only and never created, and a symbolic link in its
// place is not followed.
BoardFile LockForReading(Listing* listing) {
  // CALDEX_LOCK_TIMEOUT, the nodes' own setting, may only shorten the wait;
  // "off" lists without the lock, as it runs caldex without it.
  const double setting = LockTimeoutSeconds(getenv("CALDEX_LOCK_TIMEOUT"));
  if (setting < 0) return BoardFile();
  const double wait = setting * 1000 < kListingLockWaitMilliseconds
                          ? setting
                          : kListingLockWaitMilliseconds / 1000.0;
  ResolvedPath resolved;
  BoardFile lock = BoardFile::Open(kRunLockFile, OpenMode::kRead, &resolved);
  if (!lock.is_open()) return lock;
  const LockWait outcome = TakeLock(lock, LockKind::kShared, wait);
  if (outcome == LockWait::kTaken) return lock;
  listing->lock_timed_out = outcome == LockWait::kTimedOut;
  lock.Close();
  return lock;
}

// Whether C:\TRIBBS\MWORK is a directory; `host` receives where it was looked
// for. Asked only when CALDEX.DAT was not found.
bool ListDirectoryExists(HostPath* host) {
  ResolvedPath resolved;
  const BoardFile directory =
      BoardFile::Open(kCallerListDirectory, OpenMode::kDirectory, &resolved);
  host->Assign(resolved.host.view());
  return directory.is_open();
}

}  // namespace

ListingRead ReadListing(Listing* listing) {
  *listing = Listing();
  static MappedPath mapped;
  if (MapDosPath(kCallerListFile, &mapped) == MapResult::kUnmappedDrive) {
    listing->unmapped_drive = mapped.unmapped_drive;
    return ListingRead::kUnmappedDrive;
  }
  BoardFile lock = LockForReading(listing);
  static ResolvedPath resolved;
  BoardFile list = BoardFile::Open(kCallerListFile, OpenMode::kRead, &resolved);
  ListingRead result = ListingRead::kRead;
  FileStatus status;
  if (!list.is_open()) {
    const OpenProblem problem = LastOpenProblem();
    if (problem != OpenProblem::kMissing && problem != OpenProblem::kNotADirectory) {
      result = ListingRead::kFailed;
    } else if (!ListDirectoryExists(&listing->directory)) {
      result = ListingRead::kNoDirectory;
    }
  } else if (!list.Status(&status)) {
    result = ListingRead::kFailed;
  } else if (status.kind != FileKind::kRegular) {
    result = ListingRead::kNotAFile;
  } else {
    listing->found = true;
    listing->modified = status.identity.mtime_seconds;
    const uint64_t size = status.size;
    const ListFileShape shape = ShapeOfListFile(size);
    listing->records = shape.records;
    listing->stray_bytes = shape.stray_bytes;
    if (!ReadNewestCallers(list, size, &listing->list)) {
      // Only a list cut short while it was read, which the lock prevents.
      if (errno == 0) errno = EIO;
      result = ListingRead::kFailed;
    }
  }
  // The lister's message tells what went wrong from errno, which the closes keep.
  const int saved_errno = errno;
  list.Close();
  lock.Close();
  errno = saved_errno;
  return result;
}

}  // namespace caldex
