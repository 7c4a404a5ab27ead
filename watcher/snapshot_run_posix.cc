#include "watcher/snapshot_run.h"

#include <stdlib.h>
#include <unistd.h>

namespace caldex {

bool PrivateDirectoryBase(HostPath* base) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  FileStatus info;
  if (runtime != nullptr && runtime[0] == '/' && base->Assign(runtime) &&
      HostPathStatus(*base, false, &info) && info.kind == FileKind::kDirectory &&
      info.owner == geteuid() && (info.mode & 077) == 0) {
    return true;
  }
  base->Assign("/tmp");
  return true;
}

void AsRunPath(HostPath* /*path*/) {}

}  // namespace caldex
