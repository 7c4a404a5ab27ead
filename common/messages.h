// The screen lines caldex and caldex-convert share, and the form in which
// each program lists every line it can print (updater/messages.h,
// converter/messages.h, lister/messages.h). Each program builds its lines
// from these texts, and its manual page's DIAGNOSTICS shows every line the
// list holds: tests/man_diagnostics_test.cc checks one against the other.
#ifndef CALDEX_COMMON_MESSAGES_H_
#define CALDEX_COMMON_MESSAGES_H_

#include <cstddef>
#include <string_view>

namespace caldex {

// A part of a line that changes from run to run: a path, a number, a reason.
struct VaryingPart {};
inline constexpr VaryingPart kVaries;

// One piece of a line: a fixed text, or a part that varies. Both convert
// implicitly, so that a table lists a line as {kText, kVaries, kMore}.
struct LinePiece {
  constexpr LinePiece() = default;
  constexpr LinePiece(std::string_view fixed) : text(fixed), used(true) {}
  constexpr LinePiece(VaryingPart) : varies(true), used(true) {}
  std::string_view text;
  bool varies = false;
  bool used = false;  // false for the unused places after a line's last piece
};

// A line a program can print, as its pieces in order.
struct LinePattern {
  static constexpr size_t kMaxPieces = 10;
  LinePiece pieces[kMaxPieces];
};

// "File Error: " and the failing file or a reason (ReportFileError).
constexpr std::string_view kFileErrorPrefix = "File Error: ";

// The run lock (common/run_lock.h): why the run goes on without it, and
// the end of that line.
constexpr std::string_view kListLockedByAnotherNode = "Caller list locked by another node";
constexpr std::string_view kLockFileUnusable = "Lock file CALDEX.LCK unusable";
constexpr std::string_view kGoingOnWithoutTheLock = ", going on without the lock...";

// A TZ that the Windows C run-time cannot read (common/local_clock.h):
// "TZ=" and the value, then the end.
constexpr std::string_view kTzSetAsideStart = "TZ=";
constexpr std::string_view kTzSetAsideEnd =
    " is not read on Windows, which takes a rule such as CET-1CEST: using the system's time zone.";

}  // namespace caldex

#endif  // CALDEX_COMMON_MESSAGES_H_
