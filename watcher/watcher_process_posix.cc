#include "watcher/watcher_process.h"

#include <signal.h>
#include <unistd.h>

#include "common/board_file.h"
#include "common/console.h"
#include "watcher/messages.h"

namespace caldex {

void PrepareWatcherProcess() {
  OpenClosedStandardDescriptors();
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

// Every run is the watcher's user's, and its configuration must be that
// user's or root's: as root, anyone who can write a node directory could
// have root run what they set up.
// The line names the systemd unit only where systemd runs the host, as
// systemd's own sd_booted() tells it.
std::string_view PrivilegedRefusal() {
  if (geteuid() != 0) return {};
  return access("/run/systemd/system", F_OK) == 0 ? kNotAsRoot.text : kNotAsRootWithoutSystemd.text;
}

bool CanRunProgram(const char* path) {
  return access(path, X_OK) == 0;
}

}  // namespace caldex
