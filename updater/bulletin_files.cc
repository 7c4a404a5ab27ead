#include "updater/bulletin_files.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/console.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "list/bulletin.h"

namespace caldex {
namespace {

constexpr int kNoBulletin = -1;

// The bulletin's descriptor in `fd`: standard output for an empty path, or
// kNoBulletin for a file left alone.
bool CreateBulletin(const ConfigText& path, int* fd, Failure* failure) {
  *fd = STDOUT_FILENO;
  if (path.empty()) return true;
  ResolvedPath opened;
  // Not cut to nothing here: the write puts the whole new bulletin over the
  // old one and only then cuts it.
  *fd = OpenBoardFile(path.view(), O_WRONLY | O_CREAT | kOpenFlags, 0666, &opened);
  if (*fd < 0) {
    *failure = Failure::OpenFailed(path.view(), path.view(), opened);
    return false;
  }
  if (HasOtherNames(*fd)) {
    // Writing it would change the file of its other names too: it is left
    // as it is, and the run goes on.
    close(*fd);
    *fd = kNoBulletin;
    TheConsole().Write(HardLinkLine(path.view()).view());
    TheConsole().NewLine();
  }
  return true;
}

// Standard output is written where it stands; a file is rewritten in place.
void WriteBulletin(int fd, const char* data, size_t size) {
  if (fd == kNoBulletin) return;
  // Failed writes go unreported: a bulletin left as it was is all they cost.
  if (fd == STDOUT_FILENO) {
    (void)WriteAll(fd, data, size);
    return;
  }
  (void)RewriteOpenFile(fd, data, size);
  close(fd);
}

}  // namespace

bool CreateBulletins(const Config& config, Bulletins* bulletins, Failure* failure) {
  return CreateBulletin(config.ansi_bulletin_path, &bulletins->ansi_fd, failure) &&
         CreateBulletin(config.plain_bulletin_path, &bulletins->plain_fd, failure);
}

void WriteBulletins(const CallerList& list, Bulletins* bulletins) {
  // Each bulletin is built whole and goes out in one write, the ANSI one
  // first, so that two bulletins sent to standard output never interleave.
  // Static: large, and only the pages a bulletin fills are touched.
  static char ansi[kAnsiBufferSize];
  static char plain[kPlainBufferSize];
  const size_t ansi_size = RenderAnsiBulletin(list, ansi, sizeof(ansi));
  const size_t plain_size = RenderPlainBulletin(list, plain, sizeof(plain));
  WriteBulletin(bulletins->ansi_fd, ansi, ansi_size);
  WriteBulletin(bulletins->plain_fd, plain, plain_size);
}

}  // namespace caldex
