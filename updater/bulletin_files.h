// The bulletin files of configuration lines 6 and 7: opened, or created, at
// the start of the bulletins' step, and each rewritten in place with the
// bulletin list/bulletin.h renders.
#ifndef CALDEX_UPDATER_BULLETIN_FILES_H_
#define CALDEX_UPDATER_BULLETIN_FILES_H_

#include "common/board_file.h"
#include "common/failure.h"
#include "list/caller_list.h"
#include "updater/config.h"

namespace caldex {

// Where a bulletin goes: standard output for an empty path, a file, or
// nowhere for a file left alone.
enum class BulletinTarget { kStandardOutput, kFile, kNone };

struct Bulletin {
  BulletinTarget target = BulletinTarget::kNone;
  BoardFile file;
};

// The two open bulletins.
struct Bulletins {
  Bulletin ansi;
  Bulletin plain;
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
