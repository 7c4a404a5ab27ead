#include "updater/bulletins.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/banner.h"
#include "common/console.h"
#include "common/dos_path.h"
#include "common/file_ops.h"

namespace caldex {
namespace {

constexpr char kEsc = 27;
constexpr char kTopLeft = static_cast<char>(218);
constexpr char kTopRight = static_cast<char>(191);
constexpr char kBottomLeft = static_cast<char>(192);
constexpr char kBottomRight = static_cast<char>(217);
constexpr char kHorizontal = static_cast<char>(196);
constexpr char kVertical = static_cast<char>(179);
constexpr char kLeftTee = static_cast<char>(195);
constexpr char kRightTee = static_cast<char>(180);

constexpr std::string_view kOpeningTokens = "@MOREOFF@@CLS@";
constexpr std::string_view kClosingTokens = "@MOREON@@MORE@";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kHeading =
    "Node Name                      From                      Rate    Time IN OUT ";
static_assert(kHeading.size() == 77);

// A bounded writer into a caller's buffer; what does not fit is dropped.
class BulletinWriter {
 public:
  BulletinWriter(char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Put(std::string_view text) {
    for (char c : text) Repeat(c, 1);
  }
  void Repeat(char c, size_t count) {
    for (size_t i = 0; i < count && used_ < capacity_; ++i) out_[used_++] = c;
  }
  void Number(unsigned value) {
    char digits[10];
    size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (n > 0) Repeat(digits[--n], 1);
  }
  void Color(uint8_t fg, uint8_t bg) {
    char sequence[12];
    Put(std::string_view(sequence, AnsiColor(fg, bg, sequence)));
  }
  // Text padded with blanks to `width` columns, none when it is longer.
  void Column(std::string_view text, size_t width) {
    Put(text);
    if (text.size() < width) Repeat(' ', width - text.size());
  }
  size_t used() const { return used_; }

 private:
  char* out_;
  size_t capacity_;
  size_t used_ = 0;
};

void PutNode(BulletinWriter* w, uint8_t node) {
  w->Number(node);
  w->Repeat(' ', node < 10 ? 4 : node < 100 ? 3 : 2);
}

void PutRate(BulletinWriter* w, uint16_t rate) {
  if (rate == 0) {
    w->Column("LOCAL", 8);
    return;
  }
  size_t digits = 0;
  for (unsigned v = rate; v != 0; v /= 10) ++digits;
  w->Number(rate);
  w->Repeat(' ', 8 - digits);
}

// A caller's name or city as the bulletins show it: in capitals, with every
// "@" a blank, so that no caller can form a display code of the board, such
// as @CLS@, which it would act on in the middle of the list.
EntryText CallerText(const EntryText& text) {
  const EntryText upper = UpperCopy(text);
  char shown[EntryText::kCapacity];
  const std::string_view view = upper.view();
  for (size_t i = 0; i < view.size(); ++i) shown[i] = view[i] == '@' ? ' ' : view[i];
  return EntryText(std::string_view(shown, view.size()));
}

void PutTimes(BulletinWriter* w, const CallerEntry& entry) {
  w->Put(entry.logon.view());
  w->Put(" ");
  w->Put(entry.logoff.view());
}

}  // namespace

size_t AnsiColor(uint8_t fg, uint8_t bg, char* out) {
  BulletinWriter w(out, 12);
  w.Repeat(kEsc, 1);
  w.Put("[");
  w.Put(bg > 7 ? "5;" : "0;");
  w.Put(fg > 7 ? "1;" : "2;");
  w.Number(30u + AnsiColorNumber(fg));
  w.Put(";");
  w.Number(40u + AnsiColorNumber(bg));
  w.Put("m");
  return w.used();
}

size_t RenderPlainBulletin(const CallerList& list, char* out, size_t capacity) {
  BulletinWriter w(out, capacity);
  auto rule = [&w] {
    w.Put(" ");
    w.Repeat('-', 78);
    w.Put(kLineEnd);
  };
  w.Put(kOpeningTokens);
  w.Put(kLineEnd);
  rule();
  w.Put("  ");
  w.Put(kUpdaterTitle);
  w.Repeat(' ', 9);
  w.Put(kCreditText);
  w.Put(kLineEnd);
  rule();
  w.Put(" ");
  w.Put(kHeading);
  w.Put(kLineEnd);
  rule();
  for (size_t i = 0; i < list.count; ++i) {
    const CallerEntry& entry = list.slots[i];
    w.Put(" ");
    PutNode(&w, entry.node);
    w.Column(CallerText(entry.name).view(), 26);
    w.Column(CallerText(entry.city).view(), 26);
    PutRate(&w, entry.rate);
    PutTimes(&w, entry);
    w.Put(kLineEnd);
  }
  rule();
  w.Put(kClosingTokens);
  return w.used();
}

size_t RenderAnsiBulletin(const CallerList& list, char* out, size_t capacity) {
  BulletinWriter w(out, capacity);
  w.Put(kOpeningTokens);
  w.Put(kLineEnd);
  w.Color(11, 0);
  w.Repeat(kTopLeft, 1);
  w.Repeat(kHorizontal, 78);
  w.Repeat(kTopRight, 1);

  w.Repeat(kVertical, 1);
  w.Put(" ");
  w.Color(10, 0);
  w.Put(kUpdaterTitle);
  w.Repeat(' ', 9);
  w.Color(13, 0);
  w.Put(kCreditText);
  w.Put(" ");
  w.Color(11, 0);
  w.Repeat(kVertical, 1);

  w.Repeat(kLeftTee, 1);
  w.Repeat(kHorizontal, 78);
  w.Repeat(kRightTee, 1);

  w.Repeat(kVertical, 1);
  w.Put(" ");
  w.Color(9, 0);
  w.Put(kHeading);
  w.Color(11, 0);
  w.Repeat(kVertical, 1);

  w.Repeat(kBottomLeft, 1);
  w.Repeat(kHorizontal, 78);
  w.Repeat(kBottomRight, 1);

  for (size_t i = 0; i < list.count; ++i) {
    const CallerEntry& entry = list.slots[i];
    w.Put("  ");
    w.Color(12, 0);
    PutNode(&w, entry.node);
    w.Color(15, 0);
    w.Column(CallerText(entry.name).view(), 26);
    w.Color(10, 0);
    w.Column(CallerText(entry.city).view(), 26);
    w.Color(13, 0);
    PutRate(&w, entry.rate);
    w.Color(14, 0);
    PutTimes(&w, entry);
    w.Put(kLineEnd);
  }
  w.Color(11, 0);
  w.Repeat(kHorizontal, 80);
  w.Color(7, 0);
  w.Put(kClosingTokens);
  return w.used();
}

namespace {

int CreateBulletin(const ConfigText& path) {
  if (path.empty()) return STDOUT_FILENO;
  ResolvedPath opened;
  // Not cut to nothing here: the write puts the whole new bulletin over the
  // old one and only then cuts it, so a reader never finds it empty or short.
  const int fd = OpenBoardFile(path.view(), O_WRONLY | O_CREAT | kOpenFlags, 0666, &opened);
  if (fd < 0) ReportOpenFailureAndExit(path.view(), path.view(), opened);
  return fd;
}

// Standard output is written where it stands; a file is rewritten in place.
void WriteBulletin(int fd, const char* data, size_t size) {
  // Failed writes go unreported: a bulletin left as it was is all they cost.
  if (fd == STDOUT_FILENO) {
    (void)WriteAll(fd, data, size);
    return;
  }
  (void)RewriteOpenFile(fd, data, size);
  close(fd);
}

}  // namespace

void CreateBulletins(const Config& config, Bulletins* bulletins) {
  bulletins->ansi_fd = CreateBulletin(config.ansi_bulletin_path);
  bulletins->plain_fd = CreateBulletin(config.plain_bulletin_path);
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
