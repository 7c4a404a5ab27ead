// What the caller list C:\TRIBBS\MWORK\CALDEX.DAT looked like before and
// after a run: a run that listed a caller replaces the file, which gives it
// a new inode, size or modification time, and its newest record names the
// caller. The list is opened under the link rule of every board file.
#ifndef CALDEX_LIST_LIST_FILE_STATE_H_
#define CALDEX_LIST_LIST_FILE_STATE_H_

#include "common/file_identity.h"
#include "list/caller_entry.h"

namespace caldex {

struct ListFileState {
  bool exists = false;
  bool unreadable = false;  // there, but not to be opened (another user's link, say)
  FileIdentity identity;
  bool newest_known = false;  // with_newest, and the list holds a whole record
  CallerEntry newest;
};

// The list's state through the drive mapping, with its newest record when
// `with_newest`.
ListFileState TakeListFileState(bool with_newest);
bool ListFileChanged(const ListFileState& before, const ListFileState& after);

}  // namespace caldex

#endif  // CALDEX_LIST_LIST_FILE_STATE_H_
