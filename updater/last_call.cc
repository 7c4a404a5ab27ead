#include "updater/last_call.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/console.h"
#include "common/counted_string.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "updater/bulletins.h"

namespace caldex {
void StoreLastCaller(uint8_t* record, std::string_view name, std::string_view city) {
  OverwriteCountedText(record + kLastCallNameOffset, kLastCallNameCapacity, name);
  OverwriteCountedText(record + kLastCallCityOffset, kLastCallCityCapacity, city);
  OverwriteCountedText(record + kLastCallSecondNameOffset, kLastCallNameCapacity, name);
  OverwriteCountedText(record + kLastCallSecondCityOffset, kLastCallCityCapacity, city);
}

bool LastCallSwitchedOff(const Config& config) {
  return UpperCopy(config.last_call_directory).view() == "FD OFF";
}

void UpdateLastCall(const Config& config, const DoorInfo& door, bool holding_lock) {
  uint8_t record[kLastCallSize] = {};
  const ConfigText path = JoinDosPath(config.last_call_directory, "\\LASTCALL.FD");

  HostPath host;
  const int fd = OpenDosPath(path.view(), O_RDWR | kOpenFlags, 0, &host);
  if (fd >= 0) {
    // A shorter file supplies what it has; the missing bytes stay zero.
    ReadAt(fd, record, sizeof(record), 0);
    const FileKeep keep = KeepOf(fd);
    close(fd);
    StoreLastCaller(record, door.name.view(), door.city.view());
    // Failures from here on go unreported, and the run goes on.
    (void)ReplaceFileContents(host, record, sizeof(record), keep, !holding_lock);
    return;
  }
  const bool missing = errno == ENOENT;
  ReportFileError(JoinTexts<255>({path.view(), " File Not Found, Creating New File..."}).view(),
                  false);
  const CountedString<255> invalid = JoinTexts<255>({path.view(), " ...INVALID PATH OR FILENAME!"});

  StoreLastCaller(record, door.name.view(), door.city.view());
  const PathStatus resolved =
      missing ? ResolveDosPath(path.view(), true, &host) : PathStatus::kNotFound;
  if (resolved == PathStatus::kNew || resolved == PathStatus::kHost) {
    // A new file appears whole or not at all.
    if (ReplaceFileContents(host, record, sizeof(record), FileKeep(), !holding_lock) ==
        ReplaceResult::kFailed) {
      ReportFileError(invalid.view(), true);
    }
    return;
  }
  // Something stands at that name that cannot be opened for writing: it is
  // created anew as the board's own tools would, which fails for a directory
  // or a file without write permission.
  const int created =
      OpenDosPath(path.view(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666, &host);
  if (created < 0) ReportFileError(invalid.view(), true);
  (void)WriteAll(created, record, sizeof(record));
  close(created);
}

}  // namespace caldex
