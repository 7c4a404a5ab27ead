#include "list/list_file_state.h"

#include <cstdint>

#include "common/board_file.h"

namespace caldex {

ListFileState TakeListFileState(bool with_newest) {
  ListFileState state;
  ResolvedPath resolved;
  BoardFile list = BoardFile::Open(kCallerListFile, OpenMode::kRead, &resolved);
  if (!list.is_open()) {
    const OpenProblem problem = LastOpenProblem();
    state.unreadable = problem != OpenProblem::kMissing && problem != OpenProblem::kNotADirectory;
    return state;
  }
  FileStatus status;
  if (list.Status(&status)) {
    state.exists = true;
    state.identity = status.identity;
    const uint64_t whole = kCallerEntrySize;
    if (with_newest && status.kind == FileKind::kRegular && status.size >= whole) {
      uint8_t record[kCallerEntrySize];
      const uint64_t last = (status.size / whole - 1) * whole;
      if (list.ReadAt(record, sizeof(record), last) == sizeof(record)) {
        state.newest = DecodeCallerEntry(record);
        state.newest_known = true;
      }
    }
  }
  list.Close();
  return state;
}

bool ListFileChanged(const ListFileState& before, const ListFileState& after) {
  if (before.exists != after.exists || before.unreadable != after.unreadable) return true;
  if (!before.exists) return false;
  return !before.identity.SameAs(after.identity);
}

}  // namespace caldex
