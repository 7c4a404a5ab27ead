// The logoff time of the built caldex, in the zone TZ names, against glibc's
// local time for the same TZ in this process. The Release build's program
// links musl, whose reading of TZ differs from glibc's where the program has
// to make up for it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/local_clock.h"
#include "list/caller_entry.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr char kZoneDirectory[] = "/usr/share/zoneinfo";

// glibc's "HH:MM" at `instant` for TZ = `tz` (unset when there is none).
std::string GlibcClockAt(const std::optional<std::string>& tz, time_t instant) {
  const char* saved = getenv("TZ");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  if (tz) {
    setenv("TZ", tz->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  struct tm local = {};
  localtime_r(&instant, &local);
  if (old) {
    setenv("TZ", old->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  return std::string(FormatClockTime(local.tm_hour, local.tm_min).view());
}

// A board whose two nodes' callers take turns, so that every run is listed
// and records its logoff time.
class TurnTakingBoard {
 public:
  TurnTakingBoard() {
    DropFile first;
    first.name = "ANNA ALDER";
    configs_[0] = board_.PrepareCaller(first);
    fs::create_directories(board_.Host("C:\\NODE2"));
    DropFile second;
    second.name = "BERT BIRCH";
    second.node = "2";
    board_.WriteDropFile(second, "C:\\NODE2");
    configs_[1] = board_.WriteConfig(
        {"C:\\NODE2", "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
        "C:\\NODE2\\CALDEX.CFG");
  }

  struct Call {
    std::string logoff;
    time_t started = 0;
    time_t ended = 0;
    std::string screen;  // the run's lines
  };

  // One listed run with TZ = `tz` (unset when there is none).
  Call Run(const std::optional<std::string>& tz) {
    EnvPairs env = {{"CALDEX_DRIVE_C", board_.drive_c()}, {"NO_COLOR", "1"}};
    if (tz) env.emplace_back("TZ", *tz);
    const std::string& config = configs_[turn_];
    const char* name = turn_ == 0 ? "ANNA ALDER" : "BERT BIRCH";
    turn_ = 1 - turn_;
    Call call;
    call.started = time(nullptr);
    const RunResult run = RunCommand({CALDEX_UPDATER_BINARY, config}, env, board_.root());
    // The exact clock, not time(): glibc's time() reads the coarse clock,
    // which may still show the second before the one the run read.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    call.ended = now.tv_sec;
    call.screen = run.err;
    const std::string list = board_.Read(kCallerListFile).value_or("");
    if (run.exit_code != 0 || list.size() < kCallerEntrySize) return call;
    const CallerEntry newest = DecodeCallerEntry(reinterpret_cast<const uint8_t*>(list.data()) +
                                                 list.size() - kCallerEntrySize);
    if (newest.name.view() == name) call.logoff = std::string(newest.logoff.view());
    return call;
  }

 private:
  TempBoard board_;
  std::string configs_[2];
  int turn_ = 0;
};

// The run's logoff time is glibc's local time at its start or at its end:
// the two differ only when the run crossed a minute.
void ExpectGlibcTime(const std::optional<std::string>& tz, const TurnTakingBoard::Call& call) {
  const std::string shown = tz ? "TZ=" + *tz : "TZ unset";
  const std::string at_start = GlibcClockAt(tz, call.started);
  const std::string at_end = GlibcClockAt(tz, call.ended);
  EXPECT_TRUE(call.logoff == at_start || call.logoff == at_end)
      << shown << ": the run recorded \"" << call.logoff << "\", glibc shows " << at_start
      << (at_end != at_start ? " to " + at_end : "");
}

// A zone file that gives the local time now: a TZif file whose closing rule,
// the one for times after its last change, is not empty. The right/ zones
// end at the expiry of the leap second table they hold, with an empty rule:
// after that date they name no local time, and the C libraries guess (glibc
// keeps the last offset, summer time in December for the right/ European
// zones; musl gives UTC).
bool GivesLocalTimeNow(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes.compare(0, 4, "TZif") == 0 && !bytes.ends_with("\n\n");
}

TEST(LocalClockE2e, TzSettingsGiveGlibcsLocalTime) {
  TurnTakingBoard board;
  const std::optional<std::string> settings[] = {
      "EST5EDT",  // a zone file to glibc; to musl, without its ':', a rule with no dates
      ":America/New_York",
      "Europe/Berlin",
      std::nullopt,
      "",
      "UTC0",
      "EST5EDT,M3.2.0,M11.1.0",
      "JST-9",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "junk",
      "Nowhere/Land",
      ":Nowhere",
      "/etc/passwd",
  };
  for (const std::optional<std::string>& tz : settings) {
    // The Windows C run-time reads no zone file; a name that is none reads
    // as UTC there as it does in glibc.
    if (ProgramsUnderWine() && tz && !tz->empty() && (*tz)[0] != '/' &&
        fs::exists(std::string(kZoneDirectory) + "/" + tz->substr((*tz)[0] == ':' ? 1 : 0))) {
      continue;
    }
    ExpectGlibcTime(tz, board.Run(tz));
  }
}

// On Windows a TZ the C run-time cannot read ("Europe/Berlin", which it
// would take for UTC) is set aside for the system's zone, and the run says so
// in one line; a rule it reads, and no TZ, say nothing. Linux reads every
// value, silently. Under Wine the system's zone is the one the host's TZ
// names, so the logoff time is glibc's either way.
TEST(LocalClockE2e, ATzTheWindowsRunTimeCannotReadIsSetAsideAndSaid) {
  TurnTakingBoard board;
  struct Case {
    std::optional<std::string> tz;
    bool unread_on_windows;
  };
  const Case cases[] = {
      {"Europe/Berlin", true},
      {":America/New_York", true},
      {"junk", true},
      {"<+0530>-5:30", true},
      {"CET-1CEST,M3.5.0,M10.5.0/3", false},
      {"JST-9", false},
      {"UTC", false},
      {"", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    const TurnTakingBoard::Call call = board.Run(c.tz);
    ExpectGlibcTime(c.tz, call);
    const std::string line = "TZ=" + c.tz.value_or("") +
                             " is not read on Windows, which takes a rule such as CET-1CEST: "
                             "using the system's time zone.\n";
    EXPECT_EQ(call.screen.find(line) != std::string::npos,
              ProgramsUnderWine() && c.unread_on_windows)
        << c.tz.value_or("(unset)") << ": " << call.screen;
  }
}

// Every zone file installed, by its name as a sysop sets TZ (no leading
// ':').
TEST(LocalClockE2e, EveryInstalledZoneGivesGlibcsLocalTime) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineZonesSkipReason;
  if (!fs::is_directory(kZoneDirectory)) GTEST_SKIP() << "no zone files in " << kZoneDirectory;
  std::vector<std::string> zones;
  for (const auto& entry : fs::recursive_directory_iterator(kZoneDirectory)) {
    if (entry.is_regular_file() && GivesLocalTimeNow(entry.path())) {
      zones.push_back(entry.path().lexically_relative(kZoneDirectory).string());
    }
  }
  std::sort(zones.begin(), zones.end());
  ASSERT_FALSE(zones.empty());
  // Boards of their own run the zones in parallel; glibc's answers are
  // taken afterwards, in this thread alone, since they change TZ.
  constexpr size_t kWorkers = 8;
  std::vector<TurnTakingBoard::Call> calls(zones.size());
  std::vector<std::thread> workers;
  for (size_t worker = 0; worker < kWorkers; ++worker) {
    workers.emplace_back([&zones, &calls, worker] {
      TurnTakingBoard board;
      for (size_t i = worker; i < zones.size(); i += kWorkers) calls[i] = board.Run(zones[i]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < zones.size(); ++i) ExpectGlibcTime(zones[i], calls[i]);
}

}  // namespace
}  // namespace caldex::testing
