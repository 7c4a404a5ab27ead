// The caller list as caldex-list and caldex-ibbs read it: C:\TRIBBS\MWORK\CALDEX.DAT
// through the drive mapping, opened read-only. Nothing on the board is
// created or written. When the run lock file CALDEX.LCK exists, a shared
// lock on it is taken with a short bounded wait, so that the list is not
// read while a run rewrites it in place; a list replaced by rename is whole
// at every moment, and a lock that stays taken only costs the wait. The wait
// is kListingLockWaitMilliseconds, or CALDEX_LOCK_TIMEOUT when that is
// shorter; CALDEX_LOCK_TIMEOUT=off lists without the lock.
//
// A missing CALDEX.DAT is an empty list only in an existing directory
// C:\TRIBBS\MWORK: without the directory the drive mapping is wrong, and a
// web page made from that would go blank without a word.
#ifndef CALDEX_LIST_CALLER_LISTING_H_
#define CALDEX_LIST_CALLER_LISTING_H_

#include <cstddef>
#include <cstdint>

#include "common/caller_text.h"
#include "common/dos_path.h"
#include "list/caller_entry.h"
#include "list/caller_list.h"

namespace caldex {

constexpr long kListingLockWaitMilliseconds = 2000;
constexpr char kCallerListDirectory[] = "C:\\TRIBBS\\MWORK";

struct Listing {
  CallerList list;           // oldest first, as in the file
  bool found = false;        // false: there is no list file, which lists as empty
  int64_t modified = 0;      // the file's modification time, seconds since 1970 UTC
  uint64_t records = 0;      // whole records in the file (more than ten are never listed)
  uint64_t stray_bytes = 0;  // bytes after the last whole record
  bool lock_timed_out = false;
  char unmapped_drive = 0;  // with kUnmappedDrive: the drive without its variable
  HostPath directory;       // with kNoDirectory: where the list's directory was looked for
};

enum class ListingRead {
  kRead,
  kUnmappedDrive,  // the list's drive has no CALDEX_DRIVE_<letter>
  kNoDirectory,    // C:\TRIBBS\MWORK is not a directory on the host
  kNotAFile,       // CALDEX.DAT is a directory, a device or a FIFO
  kFailed,         // it exists but cannot be opened or read; errno tells why
};

ListingRead ReadListing(Listing* listing);

// The entry `newest_first` places from the newest (0 is the newest).
inline const CallerEntry& NewestFirst(const Listing& listing, size_t newest_first) {
  return listing.list.slots[listing.list.count - 1 - newest_first];
}

// A stored text (a caller's name or city, a logon or logoff time) as every
// format but the ANSI bulletin writes it: without the control bytes 0 to 31
// and 127, as caldex takes them out of TRIBBS.SYS and USERS.DAT, so that a
// list converted from 1.x, written by an older version or holding a damaged
// user record's time brings no control sequence to a viewer. The list file
// itself keeps its bytes.
template <size_t N>
CountedString<N> ShownCallerText(const CountedString<N>& stored) {
  return WithoutControlBytes(stored);
}

}  // namespace caldex

#endif  // CALDEX_LIST_CALLER_LISTING_H_
