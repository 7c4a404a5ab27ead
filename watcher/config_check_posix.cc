#include "watcher/config_check.h"

#include <errno.h>
#include <unistd.h>

#include "common/board_directory.h"
#include "watcher/messages.h"

namespace caldex {
namespace {

// The file's real path, as the kernel names the open file, into `real`
// (`by_kernel` set); without /proc, the host path it was opened by, made
// absolute. False when neither can be had.
bool RealPathOf(const BoardFile& file, const ResolvedPath& resolved, HostPath* real,
                bool* by_kernel) {
  *by_kernel = RealPathOf(file, real);
  if (*by_kernel) return true;
  if (resolved.host.view().starts_with('/')) return real->Assign(resolved.host.view());
  return ReadHostWorkingDirectory(real) && real->Append("/") && real->Append(resolved.host.view());
}

// Looks at each directory of `real`, the file's own first, then up to "/".
// Without /proc a name on the way may be a link, followed as the open
// followed it.
void CheckDirectories(const FileStatus& file, HostPath* real, bool follow, ConfigCheck* check) {
  FileStatus named;
  if (!HostPathStatus(*real, follow, &named) || named.identity.device != file.identity.device ||
      named.identity.inode != file.identity.inode) {
    check->verdict = ConfigVerdict::kMoved;
    return;
  }
  const uint32_t user = geteuid();
  bool own_directory = true;
  check->verdict = ConfigVerdict::kTrusted;
  for (;;) {
    const size_t slash = real->view().rfind('/');
    if (slash == std::string_view::npos || real->size() == 1) return;
    real->Truncate(slash == 0 ? 1 : slash);
    FileStatus info;
    if (!HostPathStatus(*real, follow, &info) || info.kind != FileKind::kDirectory) {
      check->verdict = ConfigVerdict::kMoved;
      return;
    }
    check->verdict = JudgeConfigDirectory(info.owner, info.mode, user, own_directory);
    if (check->verdict != ConfigVerdict::kTrusted) {
      check->directory = *real;
      check->own_directory = own_directory;
      check->owner = info.owner;
      check->mode = info.mode;
      return;
    }
    own_directory = false;
  }
}

}  // namespace

void CheckConfigPath(std::string_view path, ConfigCheck* check) {
  *check = ConfigCheck();
  check->path.Assign(path);
  BoardFile file = BoardFile::Open(path, OpenMode::kRead, &check->resolved);
  if (!file.is_open()) {
    check->verdict = ConfigVerdict::kCannotOpen;
    check->error = errno;
    return;
  }
  FileStatus info;
  const bool looked = file.Status(&info);
  check->error = looked ? 0 : errno;
  static HostPath real;  // 4 KiB, kept off the stack; the watcher checks one at a time
  bool by_kernel = false;
  const bool real_known = looked && RealPathOf(file, check->resolved, &real, &by_kernel);
  file.Close();
  if (!looked) {
    check->verdict = ConfigVerdict::kCannotOpen;
    return;
  }
  check->owner = info.owner;
  check->mode = info.mode;
  check->links = info.links;
  if (info.kind != FileKind::kRegular) {
    check->verdict = ConfigVerdict::kNotRegular;
  } else if (info.owner != geteuid() && info.owner != 0) {
    check->verdict = ConfigVerdict::kOtherOwner;
  } else if ((info.mode & 022) != 0) {
    check->verdict = ConfigVerdict::kWritableByOthers;
  } else if (info.links > 1) {
    check->verdict = ConfigVerdict::kSeveralNames;
  } else if (!real_known) {
    check->verdict = ConfigVerdict::kMoved;
  } else {
    CheckDirectories(info, &real, !by_kernel, check);
    if (check->verdict == ConfigVerdict::kTrusted) {
      check->identity = {.device = info.identity.device, .inode = info.identity.inode};
    }
  }
}

void DescribeOtherOwner(const ConfigCheck& check, LineBuilder* line) {
  line->Format(kConfigBelongsTo, {static_cast<long>(check.owner)});
}

void DescribeWritableByOthers(const ConfigCheck& check, LineBuilder* line) {
  LineBuilder bits;
  DescribeWriteBits(check.mode, &bits);
  line->Format(kConfigHasThe, {bits.view()});
}

}  // namespace caldex
