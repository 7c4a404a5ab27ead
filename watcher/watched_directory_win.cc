/*
 * Shows a host directory with each "/" turned into "\", finds no directory open to others, and
 * reads the time from time().
 */
#include <ctime>

#include "watcher/watched_directory.h"

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  HostPath shown;
  for (char c : host.view()) shown.Append(std::string_view(c == '/' ? "\\" : &c, 1));
  line->AddPrintable(shown.view());
}

bool OpenToOthersWithoutStickyBit(const FileStatus& /*status*/) {
  return false;
}

long WallClockSeconds() {
  return static_cast<long>(time(nullptr));
}

}  // namespace caldex
