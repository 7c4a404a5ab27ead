#include "lister/caller_listing.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "common/caller_entry.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/run_lock.h"

namespace caldex {
namespace {

constexpr size_t kListBytes = kMaxCallers * kCallerEntrySize;
constexpr long kLockPollMilliseconds = 10;

// Takes a shared lock on the run lock file when there is one; returns the
// descriptor to close after the read, or -1. The file is opened read-only
// and never created, and a symbolic link in its place is not followed.
int LockForReading(Listing* listing) {
  // CALDEX_LOCK_TIMEOUT, the nodes' own setting, may only shorten the wait;
  // "off" lists without the lock, as it runs caldex without it.
  const double setting = LockTimeoutSeconds(getenv("CALDEX_LOCK_TIMEOUT"));
  if (setting < 0) return -1;
  const long wait_ms = setting * 1000 < kListingLockWaitMilliseconds
                           ? static_cast<long>(setting * 1000)
                           : kListingLockWaitMilliseconds;
  ResolvedPath resolved;
  const int fd = OpenDosPath(kRunLockFile, O_RDONLY | O_NOFOLLOW | kOpenFlags, 0, &resolved);
  if (fd < 0) return -1;
  // Polling keeps the wait free of signals and timers; a run holds the lock
  // for about a millisecond.
  for (long waited = 0;; waited += kLockPollMilliseconds) {
    if (flock(fd, LOCK_SH | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (waited >= wait_ms) {
      listing->lock_timed_out = true;
      break;
    }
    const timespec pause = {0, kLockPollMilliseconds * 1000000L};
    nanosleep(&pause, nullptr);
  }
  close(fd);
  return -1;
}

}  // namespace

ListingRead ReadListing(Listing* listing) {
  *listing = Listing();
  static MappedPath mapped;
  if (MapDosPath(kCallerListFile, &mapped) == MapResult::kUnmappedDrive) {
    listing->unmapped_drive = mapped.unmapped_drive;
    return ListingRead::kUnmappedDrive;
  }
  const int lock_fd = LockForReading(listing);
  static ResolvedPath resolved;
  const int fd = OpenBoardFile(kCallerListFile, O_RDONLY | kOpenFlags, 0, &resolved);
  ListingRead result = ListingRead::kRead;
  struct stat info;
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) result = ListingRead::kFailed;
  } else if (fstat(fd, &info) != 0) {
    result = ListingRead::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    result = ListingRead::kNotAFile;
  } else {
    listing->found = true;
    listing->modified = info.st_mtim.tv_sec;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    listing->records = size / kCallerEntrySize;
    listing->stray_bytes = size % kCallerEntrySize;
    // Only the newest ten whole records are read, however long the file is.
    const uint64_t first = listing->records > kMaxCallers ? listing->records - kMaxCallers : 0;
    uint8_t bytes[kListBytes];
    const size_t wanted = static_cast<size_t>(listing->records - first) * kCallerEntrySize;
    const size_t got = ReadAt(fd, bytes, wanted, static_cast<off_t>(first * kCallerEntrySize));
    if (got < wanted) {
      // Only a list cut short while it was read, which the lock prevents.
      if (errno == 0) errno = EIO;
      result = ListingRead::kFailed;
    }
    DecodeCallerList(bytes, got, &listing->list);
  }
  const int saved_errno = errno;
  if (fd >= 0) close(fd);
  if (lock_fd >= 0) close(lock_fd);
  errno = saved_errno;
  return result;
}

void PutIsoInstant(int64_t seconds, OutputBuffer* out) {
  // Days since 1970-01-01 to a civil date in the proleptic Gregorian calendar.
  int64_t days = seconds / 86400;
  int64_t second_of_day = seconds % 86400;
  if (second_of_day < 0) {
    second_of_day += 86400;
    days -= 1;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0) out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(year < 0 ? -year : year), 4);
  out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(month), 2);
  out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(day), 2);
  out->PutChar('T');
  out->PutNumber(static_cast<uint64_t>(second_of_day / 3600), 2);
  out->PutChar(':');
  out->PutNumber(static_cast<uint64_t>(second_of_day / 60 % 60), 2);
  out->PutChar(':');
  out->PutNumber(static_cast<uint64_t>(second_of_day % 60), 2);
  out->PutChar('Z');
}

}  // namespace caldex
