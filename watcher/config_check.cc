#include "watcher/config_check.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/file_ops.h"
#include "watcher/messages.h"

namespace caldex {
namespace {

// Looks at the configuration at `path`, taken as caldex takes it already.
void CheckConfigPath(std::string_view path, ConfigCheck* check) {
  *check = ConfigCheck();
  check->path.Assign(path);
  const int fd = OpenBoardFile(path, O_RDONLY | kOpenFlags, 0, &check->resolved);
  if (fd < 0) {
    check->verdict = ConfigVerdict::kCannotOpen;
    check->error = errno;
    return;
  }
  struct stat info;
  const bool looked = fstat(fd, &info) == 0;
  check->error = looked ? 0 : errno;
  close(fd);
  if (!looked) {
    check->verdict = ConfigVerdict::kCannotOpen;
    return;
  }
  check->owner = info.st_uid;
  check->mode = info.st_mode & 07777;
  check->links = info.st_nlink;
  if (!S_ISREG(info.st_mode)) {
    check->verdict = ConfigVerdict::kNotRegular;
  } else if (info.st_uid != geteuid() && info.st_uid != 0) {
    check->verdict = ConfigVerdict::kOtherOwner;
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    check->verdict = ConfigVerdict::kWritableByOthers;
  } else if (info.st_nlink > 1) {
    check->verdict = ConfigVerdict::kSeveralNames;
  } else {
    check->verdict = ConfigVerdict::kTrusted;
    check->identity = {.device = static_cast<uint64_t>(info.st_dev),
                       .inode = static_cast<uint64_t>(info.st_ino)};
  }
}

}  // namespace

void CheckConfig(std::string_view argument, ConfigCheck* check) {
  CheckConfigPath(ConfigArgumentAsTaken(argument), check);
}

void CheckSnapshotConfig(std::string_view dos_directory, std::string_view argument,
                         ConfigCheck* check) {
  char joined[160];
  const size_t length =
      JoinDosDirectory(dos_directory, ConfigArgumentAsTaken(argument), joined, sizeof(joined));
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
  }
}

}  // namespace caldex
