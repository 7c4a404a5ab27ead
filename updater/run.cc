#include "updater/run.h"

#include <stdlib.h>

#include "common/banner.h"
#include "common/console.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "common/failure.h"
#include "common/local_clock.h"
#include "common/run_lock.h"
#include "common/run_outcome.h"
#include "updater/bulletin_files.h"
#include "updater/caller_list_file.h"
#include "updater/config.h"
#include "updater/door_info.h"
#include "updater/last_call.h"
#include "updater/messages.h"
#include "updater/run_options.h"
#include "updater/user_record.h"

namespace caldex {
namespace {

// The values one run fills in order and the later steps read.
struct RunState {
  Config config;
  DoorInfo door;
  TimeText logon;
  CallerList list;
  CallerListFile list_file;
  RunLock lock;
};

void ShowBanner() {
  Console& console = TheConsole();
  SetColors(7, 0);
  console.ClearScreen();
  ShowLine(kUpdaterBanner, {kUpdaterTitle, kCreditText});
  console.NewLine();
}

bool PassesSecurityGate(const Config& config, const DoorInfo& door) {
  return door.security >= config.min_security && door.security <= config.max_security;
}

bool IsDuplicateCaller(const CallerList& list, const DoorInfo& door) {
  const EntryText* newest = NewestName(list);
  return newest != nullptr && newest->SameText(door.name);
}

bool RefreshLastCallUnlessOff(RunState* state, Failure* failure) {
  if (LastCallSwitchedOff(state->config)) return true;
  return UpdateLastCall(state->config, state->door, state->lock.Take(), failure);
}

// Whether caldex-watch asked for the outcome as the exit status.
bool OutcomeStatusWanted() {
  const char* value = getenv(kOutcomeStatusVariable);
  return value != nullptr && value[0] == '1' && value[1] == '\0';
}

// Shows the failure and ends the run; for caldex-watch the exit status says
// whether the call may run later or was refused.
[[noreturn]] void EndRunAs(int outcome, const Failure& failure) {
  failure.Report();
  EndRunWithStatus(OutcomeStatusWanted() ? outcome : 0);
}

}  // namespace

void RunUpdater(int argc, const char* const* argv) {
  const RunOptions options = ParseRunOptions(argc, argv);
  if (!options.error.empty()) {
    EndRunAs(kOutcomeRefused, Failure::Line(options.error.view()));
  }
  if (!options.dos_directory.empty()) ConfineToDrives(options.dos_directory, options.drop_file);
  RunState state;
  Failure failure;
  ShowBanner();
  // What the request names (its configuration, its drop file) is refused;
  // the board's own files are failures for now, until the caller is listed.
  if (!ReadConfigArgument(options.config_index < argc ? argv[options.config_index] : "",
                          options.dos_directory, &state.config, &failure) ||
      !ReadDoorInfo(state.config, &state.door, options.drop_file, &failure)) {
    EndRunAs(kOutcomeRefused, failure);
  }
  if (!PassesSecurityGate(state.config, state.door)) {
    if (!RefreshLastCallUnlessOff(&state, &failure)) EndRunWith(failure);
    EndRun();
  }
  if (!ReadUserRecord(state.door.user_record, &state.logon, &failure)) {
    EndRunAs(kOutcomeForNow, failure);
  }
  const Locking locking = state.lock.Take();
  if (!LoadCallerList(&state.list, &state.list_file, &failure)) {
    EndRunAs(kOutcomeForNow, failure);
  }
  if (IsDuplicateCaller(state.list, state.door)) EndRunWith(Failure::Line(kDuplicateUser));
  const TimeText logoff = options.has_logoff_time ? options.logoff_time : LocalClockTime();
  if (const char* tz = SetAsideTz()) ShowLine(kTzSetAside, {tz});
  AddCaller(&state.list, BuildCallerEntry(state.config, state.door, state.logon, logoff));
  if (!SaveCallerList(state.list, state.list_file, locking, &failure)) {
    EndRunAs(kOutcomeForNow, failure);
  }
  // Listed: what fails from here on is said, and the run is done.
  Bulletins bulletins;
  if (!CreateBulletins(state.config, &bulletins, &failure)) EndRunWith(failure);
  WriteBulletins(state.list, &bulletins);
  if (!RefreshLastCallUnlessOff(&state, &failure)) EndRunWith(failure);
  EndRun();
}

}  // namespace caldex
