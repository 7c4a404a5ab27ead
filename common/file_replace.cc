// The replacement of a board file by rename (ReplaceFileContents in
// common/board_file.h), written once over the platforms' primitives
// (common/board_file_internal.h).
#include <errno.h>

#include "common/board_file.h"
#include "common/board_file_internal.h"

namespace caldex {
namespace {

ReplaceResult RewriteInPlace(const BoardEntry& target, const uint8_t* data, size_t length,
                             const ReplacedFileAttributes& old) {
  // A file of several names is never written in place: the others would change too.
  if (old.exists && old.links > 1) return ReplaceResult::kFailed;
  return RewriteNamedFile(target, old.exists, data, length) ? ReplaceResult::kRewrittenInPlace
                                                            : ReplaceResult::kFailed;
}

}  // namespace

ReplaceResult ReplaceFileContents(const BoardEntry& target, const uint8_t* data, size_t length,
                                  const ReplacedFileAttributes& old, Locking locking,
                                  InPlaceRewrite in_place, TempNaming naming) {
  const bool holding_lock = locking == Locking::kHoldingLock;
  const bool own_process = naming == TempNaming::kOwnProcess;
  const unsigned long process = own_process ? CurrentProcessNumber() : 0;
  TempFile temp;
  const auto in_place_or_fail = [&]() {
    return in_place == InPlaceRewrite::kAllowed ? RewriteInPlace(target, data, length, old)
                                                : ReplaceResult::kFailed;
  };
  const auto name_temp = [&](unsigned attempt) {
    return TempNameFor(target.name(), naming, attempt, process, temp.name, sizeof(temp.name)) &&
           PlaceTempName(target, &temp);
  };
  if (!target.valid()) return ReplaceResult::kFailed;
  // A device or FIFO is no file to replace.
  if (old.exists && !old.regular) return in_place_or_fail();
  if (!name_temp(0) || !PlaceTargetName(target, &temp)) return in_place_or_fail();
  // Under the lock a temporary file can only be a killed run's, or one
  // planted there (a link, a FIFO, another file's second name): it is
  // removed, never written through, and does not outlast this save. Without
  // the lock it may be another run's, on its way into place. A file of
  // several names is replaced like any other: the rename gives this name
  // the new contents and leaves the other names' file as it was.
  bool created = CreateTempFile(target, &temp, old.exists);
  if (!created && errno == EEXIST && holding_lock) {
    RemoveTempName(target, temp);
    created = CreateTempFile(target, &temp, old.exists);
  }
  // A name of one's own that is taken was left by an earlier process of the
  // same number; the next one is tried.
  for (unsigned attempt = 1;
       !created && errno == EEXIST && own_process && attempt < kOwnTempAttempts; ++attempt) {
    if (!name_temp(attempt)) break;
    created = CreateTempFile(target, &temp, old.exists);
  }
  if (!created) return in_place_or_fail();

  if (old.exists && !KeepsOwnership(temp, old)) {
    // A file that would change hands (say, from another node's user) stays
    // where it is, so that the others can still write it.
    CloseTempFile(&temp);
    RemoveTempName(target, temp);
    return in_place_or_fail();
  }
  bool ok = WriteTempFile(temp, data, length, old);
  // Without the lock, a run that holds it may have removed this temporary
  // file and begun its own under the same name, which must not be renamed
  // into place half written.
  if (ok && !holding_lock) ok = TempFileIsNamed(target, temp);
  ok = ok && RenameTempOverTarget(target, temp);
  // What made it fail stays in errno for the caller's message.
  const int error = ok ? 0 : ReplacementError(temp);
  if (!ok && TempFileIsNamed(target, temp)) RemoveTempName(target, temp);
  CloseTempFile(&temp);
  if (!ok) {
    errno = error;
    return ReplaceResult::kFailed;
  }
  return ReplaceResult::kReplaced;
}

}  // namespace caldex
