// The caller list as caldex-list reads it: C:\TRIBBS\MWORK\CALDEX.DAT
// through the drive mapping, opened read-only. Nothing on the board is
// created or written. When the run lock file CALDEX.LCK exists, a shared
// lock on it is taken with a short bounded wait, so that the list is not
// read while a run rewrites it in place; a list replaced by rename is whole
// at every moment, and a lock that stays taken only costs the wait. The wait
// is kListingLockWaitMilliseconds, or CALDEX_LOCK_TIMEOUT when that is
// shorter; CALDEX_LOCK_TIMEOUT=off lists without the lock.
#ifndef CALDEX_LISTER_CALLER_LISTING_H_
#define CALDEX_LISTER_CALLER_LISTING_H_

#include <cstddef>
#include <cstdint>

#include "lister/output_buffer.h"
#include "updater/caller_list.h"

namespace caldex {

constexpr long kListingLockWaitMilliseconds = 2000;

struct Listing {
  CallerList list;           // oldest first, as in the file
  bool found = false;        // false: there is no list file, which lists as empty
  int64_t modified = 0;      // the file's modification time, seconds since 1970 UTC
  uint64_t records = 0;      // whole records in the file (more than ten are never listed)
  uint64_t stray_bytes = 0;  // bytes after the last whole record
  bool lock_timed_out = false;
  char unmapped_drive = 0;  // with kUnmappedDrive: the drive without its variable
};

enum class ListingRead {
  kRead,
  kUnmappedDrive,  // the list's drive has no CALDEX_DRIVE_<letter>
  kNotAFile,       // CALDEX.DAT is a directory, a device or a FIFO
  kFailed,         // it exists but cannot be opened or read; errno tells why
};

ListingRead ReadListing(Listing* listing);

// The entry `newest_first` places from the newest (0 is the newest).
inline const CallerEntry& NewestFirst(const Listing& listing, size_t newest_first) {
  return listing.list.slots[listing.list.count - 1 - newest_first];
}

// An instant in ISO 8601 form in UTC, "2026-12-22T14:03:09Z".
void PutIsoInstant(int64_t seconds, OutputBuffer* out);

}  // namespace caldex

#endif  // CALDEX_LISTER_CALLER_LISTING_H_
