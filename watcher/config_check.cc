/*
 * Leads a request's argument to CheckConfigPath, which each platform defines, and puts a refusal
 * into words. CheckConfig passes the argument on as caldex takes it; CheckSnapshotConfig first
 * joins it to a DOS directory. The check fills a ConfigCheck, and DescribeConfigRefusal reads the
 * fields that go with its verdict, so it has to come after the check.
 */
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
  // The path is mapped during this call, so as_the_run has to be constructed before it.
  CheckConfigPath(std::string_view(joined, length), check);
}

ConfigVerdict JudgeConfigDirectory(uint32_t owner, uint32_t mode, uint32_t user,
                                   bool own_directory) {
  // The owner is judged first, since an owner can change the mode at will. With user 1000, a
  // directory of root's with mode 01777 passes above the file's own directory but is refused as
  // that directory; 0755 passes as either.
  if (owner != user && owner != 0) return ConfigVerdict::kDirectoryOtherOwner;
  if ((mode & 022) == 0) return ConfigVerdict::kTrusted;
  // In a sticky directory only a name's owner (and the directory's) may
  // rename or remove it, so the way down stays; but a file in it may still
  // stand beside one of a member's, which the file's own directory may not.
  if (!own_directory && (mode & 01000) != 0) return ConfigVerdict::kTrusted;
  return ConfigVerdict::kDirectoryWritableByOthers;
}

void DescribeWriteBits(uint32_t mode, LineBuilder* line, std::string_view between) {
  // Callers come here with at least one of the two bits set; with neither, the words would still
  // name the other write bit. Mode 02775 has 020 but not 002, so it gives the group's words and
  // the digits "2775".
  const bool group = (mode & 020) != 0;
  const bool other = (mode & 002) != 0;
  const char digits[5] = {
      static_cast<char>('0' + ((mode >> 9) & 7)), static_cast<char>('0' + ((mode >> 6) & 7)),
      static_cast<char>('0' + ((mode >> 3) & 7)), static_cast<char>('0' + (mode & 7)), '\0'};
  line->Format(kWriteBits, {group && other ? kGroupAndOtherWriteBits
                            : group        ? kGroupWriteBit
                                           : kOtherWriteBit,
                            between, digits});
}

void DescribeConfigRefusal(const ConfigCheck& check, LineBuilder* line) {
  switch (check.verdict) {
    case ConfigVerdict::kTrusted:
      return;
    case ConfigVerdict::kCannotOpen: {
      const CountedString<160> why = OpenFailureLine(check.path.view(), check.resolved);
      if (!why.empty()) {
        // The sentence goes on inside the caller's line, so its full stop is dropped.
        std::string_view said = why.view();
        if (said.back() == '.') said.remove_suffix(1);
        line->AddPrintable(said);
      } else {
        line->Format(kConfigCannotOpen, {strerror(check.error)});
      }
      return;
    }
    case ConfigVerdict::kNotRegular:
      line->Format(kConfigNotRegular);
      return;
    case ConfigVerdict::kSeveralNames:
      line->Format(kConfigHasNames, {static_cast<long>(check.links)});
      return;
    case ConfigVerdict::kOtherOwner:
      DescribeOtherOwner(check, line);
      return;
    case ConfigVerdict::kWritableByOthers:
      DescribeWritableByOthers(check, line);
      return;
    case ConfigVerdict::kDirectoryOtherOwner:
      line->Format(check.own_directory ? kOwnDirectoryBelongsTo : kAboveBelongsTo,
                   {LinePart::Printable(check.directory.view()), static_cast<long>(check.owner)});
      return;
    case ConfigVerdict::kDirectoryWritableByOthers: {
      LineBuilder bits;
      // The sticky bit is mentioned just for a directory above, where it would have changed the
      // verdict.
      DescribeWriteBits(check.mode, &bits, check.own_directory ? "" : kAndNoStickyBit);
      line->Format(check.own_directory ? kOwnDirectoryHasThe : kAboveHasThe,
                   {LinePart::Printable(check.directory.view()), bits.view()});
      return;
    }
    case ConfigVerdict::kMoved:
      line->Format(kConfigMoved);
      return;
  }
}

}  // namespace caldex
