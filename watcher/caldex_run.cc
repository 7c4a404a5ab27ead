#include "watcher/caldex_run.h"

#include <cstring>
#include <string_view>

namespace caldex {
namespace {

#ifdef _WIN32
// Windows spells a variable's name in any letter case ("Path").
bool HasPrefix(const char* entry, std::string_view prefix) {
  return _strnicmp(entry, prefix.data(), prefix.size()) == 0;
}
#else
bool HasPrefix(const char* entry, std::string_view prefix) {
  return strncmp(entry, prefix.data(), prefix.size()) == 0;
}
#endif

bool HasName(const char* entry, std::string_view name) {
  return HasPrefix(entry, name) && entry[name.size()] == '=';
}

char kPlainScreen[] = "NO_COLOR=1";
// The run's exit status says what came of it (common/run_outcome.h).
char kOutcomeStatus[] = "CALDEX_OUTCOME_STATUS=1";

}  // namespace

bool PassesToRuns(const char* entry) {
  static constexpr std::string_view kNames[] = {
      "PATH", "HOME", "USER", "LOGNAME", "TZ", "LANG", "CALDEX_LOCK_TIMEOUT"};
  for (std::string_view name : kNames) {
    if (HasName(entry, name)) return true;
  }
#ifdef _WIN32
  // A Windows program needs SystemRoot to start, and the user's temporary
  // directory (TEMP, TMP) and profile for its files.
  static constexpr std::string_view kWindowsNames[] = {
      "SystemRoot", "SystemDrive", "windir", "TEMP", "TMP", "USERPROFILE", "USERNAME", "ComSpec"};
  for (std::string_view name : kWindowsNames) {
    if (HasName(entry, name)) return true;
  }
#endif
  return HasPrefix(entry, "CALDEX_DRIVE_") || HasPrefix(entry, "LC_");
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
    if (!HasName(*entry, "CALDEX_NODE_DIR") && !HasName(*entry, kCheckedConfigVariable) &&
        !HasName(*entry, "CALDEX_OUTCOME_STATUS")) {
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
