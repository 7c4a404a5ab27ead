// The running program's own file on Linux.
#include "common/program_info.h"

#include <unistd.h>

namespace caldex {

bool OwnProgramPath(HostPath* path) {
  char self[kHostPathCapacity];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(self)) return false;
  return path->Assign(std::string_view(self, static_cast<size_t>(length)));
}

}  // namespace caldex
