// The running program's own file on Windows.
#include <windows.h>

#include "common/program_info.h"

namespace caldex {

bool OwnProgramPath(HostPath* path) {
  char self[kHostPathCapacity];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof(self));
  if (length == 0 || length >= sizeof(self)) return false;
  return path->Assign(std::string_view(self, length));
}

}  // namespace caldex
