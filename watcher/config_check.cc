#include "watcher/config_check.h"

#include <cstring>

#include "common/board_file.h"
#include "watcher/messages.h"

namespace caldex {
void CheckConfig(std::string_view argument, ConfigCheck* check) {
  CheckConfigPath(ConfigArgumentAsTaken(argument), check);
}

void CheckSnapshotConfig(std::string_view dos_directory, std::string_view argument,
                         ConfigCheck* check) {
  char joined[160];
  const size_t length =
      JoinDosDirectory(dos_directory, ConfigArgumentAsTaken(argument), joined, sizeof(joined));
  // Mapped as the run maps it: a drive without its variable is none, on
  // Windows too.
  const ConfinedToDrives as_the_run(dos_directory);
  CheckConfigPath(std::string_view(joined, length), check);
}

void DescribeConfigRefusal(const ConfigCheck& check, LineBuilder* line) {
  switch (check.verdict) {
    case ConfigVerdict::kTrusted:
      return;
    case ConfigVerdict::kCannotOpen: {
      const CountedString<160> why = OpenFailureLine(check.path.view(), check.resolved);
      if (!why.empty()) {
        std::string_view said = why.view();
        if (said.back() == '.') said.remove_suffix(1);
        line->AddPrintable(said);
      } else {
        line->Add(kConfigCannotOpen).Add(strerror(check.error)).Add(")");
      }
      return;
    }
    case ConfigVerdict::kNotRegular:
      line->Add(kConfigNotRegular);
      return;
    case ConfigVerdict::kSeveralNames:
      line->Add(kConfigHas).AddNumber(static_cast<long>(check.links)).Add(kConfigNames);
      return;
#ifdef _WIN32
    case ConfigVerdict::kOtherOwner:
      line->Add(kConfigBelongsTo)
          .AddNumber(static_cast<long>(check.owner))
          .Add(kConfigNeitherUserNorAdministrators);
      return;
    case ConfigVerdict::kWritableByOthers:
      line->Add(kConfigAccessListLetsOthers);
      return;
#else
    case ConfigVerdict::kOtherOwner:
      line->Add(kConfigBelongsTo).AddNumber(static_cast<long>(check.owner)).Add(kConfigNeitherUser);
      return;
    case ConfigVerdict::kWritableByOthers: {
      char mode[5] = {'0', static_cast<char>('0' + ((check.mode >> 6) & 7)),
                      static_cast<char>('0' + ((check.mode >> 3) & 7)),
                      static_cast<char>('0' + (check.mode & 7)), '\0'};
      line->Add(kConfigWritable).Add(mode).Add(")");
      return;
    }
#endif
  }
}

}  // namespace caldex
