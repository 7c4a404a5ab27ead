// Windows has no confinement of a process to some directories that a
// program can ask for like Landlock: runs go on under the path rules alone,
// and the watcher says nothing about it at start (caldex-watch(1), WINDOWS).
#include "watcher/run_confinement.h"

namespace caldex {

void RunConfinement::Prepare(const WatchOptions& options, const char* caldex,
                             std::string_view drop_directory, LineBuilder*) {
  options_ = &options;
  caldex_ = caldex;
  drop_directory_.Assign(drop_directory);
}

bool RunConfinement::Build(ConfinedProgram, ChildConfinement* child) const {
  *child = ChildConfinement();
  return true;
}

void ReleaseRuleset(const ChildConfinement&) {}

bool ConfineThisProcess(const ChildConfinement& child) {
  return child.ruleset_fd < 0;
}

}  // namespace caldex
