#include "lister/caller_listing.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "common/caller_text.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/local_clock.h"
#include "common/run_lock.h"
#include "list/caller_entry.h"

namespace caldex {
namespace {

// Takes a shared lock on the run lock file when there is one; returns the
// descriptor to close after the read, or -1. The file is opened read-only
// and never created, and a symbolic link in its place is not followed.
int LockForReading(Listing* listing) {
  // CALDEX_LOCK_TIMEOUT, the nodes' own setting, may only shorten the wait;
  // "off" lists without the lock, as it runs caldex without it.
  const double setting = LockTimeoutSeconds(getenv("CALDEX_LOCK_TIMEOUT"));
  if (setting < 0) return -1;
  const double wait = setting * 1000 < kListingLockWaitMilliseconds
                          ? setting
                          : kListingLockWaitMilliseconds / 1000.0;
  ResolvedPath resolved;
  const int fd = OpenBoardFile(kRunLockFile, O_RDONLY | kOpenFlags, 0, &resolved);
  if (fd < 0) return -1;
  const LockWait outcome = TakeLock(fd, LockKind::kShared, wait);
  if (outcome == LockWait::kTaken) return fd;
  listing->lock_timed_out = outcome == LockWait::kTimedOut;
  close(fd);
  return -1;
}

// Whether C:\TRIBBS\MWORK is a directory; `host` receives where it was looked
// for. Asked only when CALDEX.DAT was not found.
bool ListDirectoryExists(HostPath* host) {
  ResolvedPath resolved;
  const int fd =
      OpenBoardFile(kCallerListDirectory, O_RDONLY | O_DIRECTORY | kOpenFlags, 0, &resolved);
  host->Assign(resolved.host.view());
  if (fd < 0) return false;
  close(fd);
  return true;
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
    if (errno != ENOENT && errno != ENOTDIR) {
      result = ListingRead::kFailed;
    } else if (!ListDirectoryExists(&listing->directory)) {
      result = ListingRead::kNoDirectory;
    }
  } else if (fstat(fd, &info) != 0) {
    result = ListingRead::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    result = ListingRead::kNotAFile;
  } else {
    listing->found = true;
    listing->modified = info.st_mtim.tv_sec;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    const ListFileShape shape = ShapeOfListFile(size);
    listing->records = shape.records;
    listing->stray_bytes = shape.stray_bytes;
    if (!ReadNewestCallers(fd, size, &listing->list)) {
      // Only a list cut short while it was read, which the lock prevents.
      if (errno == 0) errno = EIO;
      result = ListingRead::kFailed;
    }
  }
  const int saved_errno = errno;
  if (fd >= 0) close(fd);
  if (lock_fd >= 0) close(lock_fd);
  errno = saved_errno;
  return result;
}

EntryText ShownCallerText(const EntryText& stored) {
  return WithoutControlBytes(stored);
}

LocalInstant LocalInstantOf(int64_t seconds) {
  const struct tm local = LocalTimeAt(static_cast<time_t>(seconds));
  LocalInstant instant;
  instant.year = local.tm_year + 1900;
  instant.month = local.tm_mon + 1;
  instant.day = local.tm_mday;
  instant.hour = local.tm_hour;
  instant.minute = local.tm_min;
  instant.utc_offset_seconds = local.tm_gmtoff;
  // Only an abbreviation of letters, digits and signs is shown ("CET",
  // "+0530"); anything else gives way to the offset.
  const char* zone = local.tm_zone != nullptr ? local.tm_zone : "";
  size_t length = 0;
  for (; zone[length] != '\0'; ++length) {
    const char c = zone[length];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '-';
    if (!plain || length + 1 >= sizeof(instant.zone)) {
      length = 0;
      break;
    }
    instant.zone[length] = c;
  }
  instant.zone[length] = '\0';
  return instant;
}

void PutLocalInstant(const LocalInstant& instant, OutputBuffer* out) {
  out->PutNumber(static_cast<uint64_t>(instant.year < 0 ? 0 : instant.year), 4);
  out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(instant.month), 2);
  out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(instant.day), 2);
  out->PutChar(' ');
  out->PutNumber(static_cast<uint64_t>(instant.hour), 2);
  out->PutChar(':');
  out->PutNumber(static_cast<uint64_t>(instant.minute), 2);
  out->PutChar(' ');
  if (instant.zone[0] != '\0') {
    out->Put(instant.zone);
    return;
  }
  const long offset = instant.utc_offset_seconds;
  const uint64_t magnitude = static_cast<uint64_t>(offset < 0 ? -offset : offset);
  out->Put(offset < 0 ? "UTC-" : "UTC+");
  out->PutNumber(magnitude / 3600, 2);
  out->PutChar(':');
  out->PutNumber(magnitude / 60 % 60, 2);
}

void PutIsoInstant(int64_t seconds, OutputBuffer* out) {
  const time_t instant = static_cast<time_t>(seconds);
  struct tm utc;
  char text[32];
  const size_t length = gmtime_r(&instant, &utc) != nullptr
                            ? strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc)
                            : 0;
  out->Put(std::string_view(text, length));
}

}  // namespace caldex
