#include "updater/bulletin_files.h"

#include "common/board_file.h"
#include "common/console.h"
#include "common/dos_path.h"
#include "list/bulletin.h"

namespace caldex {
namespace {

bool CreateBulletin(const ConfigText& path, Bulletin* bulletin, Failure* failure) {
  bulletin->target = BulletinTarget::kStandardOutput;
  if (path.empty()) return true;
  ResolvedPath opened;
  // Not cut to nothing here: the write puts the whole new bulletin over the
  // old one and only then cuts it.
  bulletin->file = BoardFile::Open(path.view(), OpenMode::kWriteCreate, &opened);
  bulletin->target = BulletinTarget::kFile;
  if (!bulletin->file.is_open()) {
    *failure = Failure::OpenFailed(path.view(), path.view(), opened);
    return false;
  }
  if (bulletin->file.HasOtherNames()) {
    // Writing it would change the file of its other names too: it is left
    // as it is, and the run goes on.
    bulletin->file.Close();
    bulletin->target = BulletinTarget::kNone;
    TheConsole().Write(HardLinkLine(path.view()).view());
    TheConsole().NewLine();
  }
  return true;
}

// Standard output is written where it stands; a file is rewritten in place.
void WriteBulletin(Bulletin* bulletin, const char* data, size_t size) {
  // Failed writes go unreported: a bulletin left as it was is all they cost.
  switch (bulletin->target) {
    case BulletinTarget::kNone:
      return;
    case BulletinTarget::kStandardOutput:
      (void)WriteStandardOutput(data, size);
      return;
    case BulletinTarget::kFile:
      (void)bulletin->file.RewriteInPlace(data, size);
      bulletin->file.Close();
      return;
  }
}

}  // namespace

bool CreateBulletins(const Config& config, Bulletins* bulletins, Failure* failure) {
  return CreateBulletin(config.ansi_bulletin_path, &bulletins->ansi, failure) &&
         CreateBulletin(config.plain_bulletin_path, &bulletins->plain, failure);
}

void WriteBulletins(const CallerList& list, Bulletins* bulletins) {
  // Each bulletin is built whole and goes out in one write, the ANSI one
  // first, so that two bulletins sent to standard output never interleave.
  // Static: large, and only the pages a bulletin fills are touched.
  static char ansi[kAnsiBufferSize];
  static char plain[kPlainBufferSize];
  const size_t ansi_size = RenderAnsiBulletin(list, ansi, sizeof(ansi));
  const size_t plain_size = RenderPlainBulletin(list, plain, sizeof(plain));
  WriteBulletin(&bulletins->ansi, ansi, ansi_size);
  WriteBulletin(&bulletins->plain, plain, plain_size);
}

}  // namespace caldex
