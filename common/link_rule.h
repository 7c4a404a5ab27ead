// Opening a board file without following another user's symbolic link at
// any component of its path.
//
// A board's directories are shared by the members of its group, so any of
// them can put a link where a directory or a file of the board stood, or
// make a directory that the programs use (one still missing, or one renamed
// away and made again) and put links in it, and so make another member's
// run reach a file outside the board. A link is followed only when it
// belongs to the running user or to root; who owns the directory that holds
// it plays no part, since that may be the member.
//
// A name that is replaced or deleted is that name in its directory: the
// place (BoardEntry) of a file reached through a link at its name is the
// link's, so a rename over it or a delete changes the link, never the file
// it leads to.
//
// A path without any link costs one system call: openat2 with
// RESOLVE_NO_SYMLINKS opens it whole. Only when that refuses (a link on the
// way, a name in another letter case, or a kernel without openat2) is the
// path walked one component at a time, each directory opened relative to
// the one before, so that what was checked is what is used.
//
// This is the Linux side of the layer (with common/file_ops.h), included only
// by the *_posix.cc files, the watcher and the tests; the Windows rule is in
// link_rule_win.cc.
#ifndef CALDEX_COMMON_LINK_RULE_H_
#define CALDEX_COMMON_LINK_RULE_H_

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "common/board_file.h"
#include "common/dos_path.h"

namespace caldex {

// Whether a link owned by `link_owner` is followed by a process of
// effective user `user`.
bool FollowsLink(uid_t link_owner, uid_t user);

// Looks in the open directory for a name equal to `wanted` regardless of
// ASCII letter case; true with the name, NUL-terminated, in `found`.
bool FindNameIgnoringCase(int directory_fd, std::string_view wanted, char* found, size_t capacity);

// Opens `mapped` with open(2) flags under the link rule. With `dos_names`,
// the components below the drive's directory match an existing name of any
// letter case when the spelling given is missing (an exact match first),
// and O_CREAT creates a file only when no name of any letter case is there.
// Returns the descriptor, or -1 with errno set: ELOOP with
// `resolved->refused_link` for a link that was not followed. `resolved->host`
// receives the path that was opened, or the one that failed. With `place`,
// the name's place is kept there too (one system call more): its holding
// directory and its name, the link's own when the name is a link.
int OpenUnderLinkRule(const MappedPath& mapped, bool dos_names, int flags, mode_t mode,
                      ResolvedPath* resolved, BoardEntry* place = nullptr);

}  // namespace caldex

#endif  // CALDEX_COMMON_LINK_RULE_H_
