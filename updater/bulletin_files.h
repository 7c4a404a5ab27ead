// The bulletin files of configuration lines 6 and 7: opened, or created, at
// the start of the bulletins' step, and each rewritten in place with the
// bulletin list/bulletin.h renders.
#ifndef CALDEX_UPDATER_BULLETIN_FILES_H_
#define CALDEX_UPDATER_BULLETIN_FILES_H_

#include "common/failure.h"
#include "list/caller_list.h"
#include "updater/config.h"

namespace caldex {

// The two open bulletins; an empty path means standard output.
struct Bulletins {
  int ansi_fd = -1;
  int plain_fd = -1;
};

// Opens or creates the ANSI bulletin (line 7), then the plain one (line 6);
// false, with the path in `failure`, when either cannot be opened. A
// bulletin with other names (hard links) is left alone, with one line, and
// counts as written.
bool CreateBulletins(const Config& config, Bulletins* bulletins, Failure* failure);

// Writes both bulletins and closes them, the ANSI one first: each in one
// write over the old one, then cut to its length. A failed write (a full
// disk) leaves the old bulletin's length and is not reported.
void WriteBulletins(const CallerList& list, Bulletins* bulletins);

}  // namespace caldex

#endif  // CALDEX_UPDATER_BULLETIN_FILES_H_
