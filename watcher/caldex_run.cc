#include "watcher/caldex_run.h"

#include <cstring>
#include <string_view>

namespace caldex {
namespace {

char kPlainScreen[] = "NO_COLOR=1";
// The run's exit status says what came of it (common/run_outcome.h).
char kOutcomeStatus[] = "CALDEX_OUTCOME_STATUS=1";

}  // namespace

bool IsVariable(const char* entry, std::string_view name) {
  return VariableStartsWith(entry, name) && entry[name.size()] == '=';
}

bool PassesToRuns(const char* entry) {
  static constexpr std::string_view kNames[] = {
      "PATH", "HOME", "USER", "LOGNAME", "TZ", "LANG", "CALDEX_LOCK_TIMEOUT"};
  for (std::string_view name : kNames) {
    if (IsVariable(entry, name)) return true;
  }
  return PassesOnThisSystem(entry) || VariableStartsWith(entry, "CALDEX_DRIVE_") ||
         VariableStartsWith(entry, "LC_");
}

bool RunEnvironment::Build(char* const* environ_strings) {
  size_t count = 0;
  bool complete = true;
  for (char* const* entry = environ_strings; entry != nullptr && *entry != nullptr; ++entry) {
    if (!PassesToRuns(*entry)) continue;
    if (count == kMaxEnvironment) {
      complete = false;
      break;
    }
    pointers_[count++] = *entry;
  }
  pointers_[count++] = kPlainScreen;
  pointers_[count++] = kOutcomeStatus;
  pointers_[count] = nullptr;
  count_ = count;
  return complete;
}

char* const* RunEnvironment::ForRun(const CheckedConfig& config) {
  FormatCheckedConfigEntry(config, checked_config_);
  pointers_[count_] = checked_config_;
  pointers_[count_ + 1] = nullptr;
  return pointers_;
}

bool HookEnvironment::Build(const RunEnvironment& base, std::string_view node_directory) {
  constexpr std::string_view kName = "CALDEX_NODE_DIR=";
  size_t count = 0;
  for (char* const* entry = base.pointers(); *entry != nullptr; ++entry) {
    if (!IsVariable(*entry, "CALDEX_NODE_DIR") && !IsVariable(*entry, kCheckedConfigVariable) &&
        !IsVariable(*entry, "CALDEX_OUTCOME_STATUS")) {
      pointers_[count++] = *entry;
    }
  }
  const bool fits = kName.size() + node_directory.size() < sizeof(node_directory_);
  if (fits) {
    memcpy(node_directory_, kName.data(), kName.size());
    memcpy(node_directory_ + kName.size(), node_directory.data(), node_directory.size());
    node_directory_[kName.size() + node_directory.size()] = '\0';
    pointers_[count++] = node_directory_;
  }
  pointers_[count] = nullptr;
  return fits;
}

}  // namespace caldex
