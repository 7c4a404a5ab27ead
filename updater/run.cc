#include "updater/run.h"

#include "common/banner.h"
#include "common/console.h"
#include "common/run_lock.h"
#include "updater/bulletins.h"
#include "updater/last_call.h"
#include "updater/local_clock.h"
#include "updater/messages.h"
#include "updater/run_options.h"
#include "updater/user_record.h"

namespace caldex {

void ShowBanner() {
  Console& console = TheConsole();
  SetColors(7, 0);
  console.ClearScreen();
  console.Write(kUpdaterTitle);
  console.Write(kBannerGap);
  console.Write(kCreditText);
  console.NewLine();
  console.NewLine();
}

bool PassesSecurityGate(const Config& config, const DoorInfo& door) {
  return door.security >= config.min_security && door.security <= config.max_security;
}

bool IsDuplicateCaller(const CallerList& list, const DoorInfo& door) {
  const EntryText* newest = NewestName(list);
  return newest != nullptr && newest->SameText(door.name);
}

void RefreshLastCallUnlessOff(RunState* state) {
  if (LastCallSwitchedOff(state->config)) return;
  UpdateLastCall(state->config, state->door, state->lock.Take());
}

void RunUpdater(int argc, const char* const* argv) {
  const RunOptions options = ParseRunOptions(argc, argv);
  if (!options.error.empty()) {
    TheConsole().Write(options.error.view());
    TheConsole().NewLine();
    EndRun();
  }
  RunState state;
  ShowBanner();
  ReadConfigArgument(options.config_index < argc ? argv[options.config_index] : "",
                     options.dos_directory, &state.config);
  ReadDoorInfo(state.config, &state.door, options.drop_file);
  if (!PassesSecurityGate(state.config, state.door)) {
    RefreshLastCallUnlessOff(&state);
    EndRun();
  }
  state.logon = ReadUserRecord(state.door.user_record);
  const Locking locking = state.lock.Take();
  LoadCallerList(&state.list, &state.list_file);
  if (IsDuplicateCaller(state.list, state.door)) {
    TheConsole().Write(kDuplicateUser);
    TheConsole().NewLine();
    EndRun();
  }
  const TimeText logoff = options.has_logoff_time ? options.logoff_time : LocalClockTime();
  AddCaller(&state.list, BuildCallerEntry(state.config, state.door, state.logon, logoff));
  SaveCallerList(state.list, state.list_file, locking);
  Bulletins bulletins;
  CreateBulletins(state.config, &bulletins);
  WriteBulletins(state.list, &bulletins);
  RefreshLastCallUnlessOff(&state);
  EndRun();
}

}  // namespace caldex
