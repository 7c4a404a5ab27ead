/*
 * Shows a host directory as it is, finds directories that others may write without the sticky bit,
 * and reads the realtime clock's seconds.
 */
#include "watcher/watched_directory.h"

#include <sys/stat.h>

#include <ctime>

namespace caldex {

void AddHostDirectory(const HostPath& host, LineBuilder* line) {
  line->AddPrintable(host.view());
}

bool OpenToOthersWithoutStickyBit(const FileStatus& status) {
  return (status.mode & (S_IWGRP | S_IWOTH)) != 0 && (status.mode & S_ISVTX) == 0;
}

long WallClockSeconds() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<long>(now.tv_sec);
}

}  // namespace caldex
