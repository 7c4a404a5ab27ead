#include "common/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "common/failure.h"
#include "common/file_ops.h"

namespace caldex {
namespace {

// Runs `body` with the console writing into a pipe and returns what it wrote.
template <typename Body>
std::string Captured(bool force_escapes, Body body) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  if (force_escapes) {
    setenv("CLICOLOR_FORCE", "1", 1);
  } else {
    unsetenv("CLICOLOR_FORCE");
  }
  Console& console = TheConsole();
  console.Attach(fds[1]);
  body();
  console.Flush();
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;) {
    out.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  return out;
}

TEST(ReportFileError, NonFatalPrintsOneLineAndReturns) {
  EXPECT_EQ(Captured(false, [] { ReportFileError("X"); }), "File Error: X\n");
  EXPECT_EQ(Captured(true, [] { ReportFileError("X"); }), "File Error: X\n\x1b[K");
}

TEST(ReportFileError, CutsTheTextTo255Characters) {
  const std::string text(300, 'm');
  EXPECT_EQ(Captured(false, [&text] { ReportFileError(text); }),
            "File Error: " + std::string(255, 'm') + "\n");
}

// What kept a file from opening is said after its line, and only there.
TEST(Failure, SaysWhatStoodInTheWayAfterItsLine) {
  ResolvedPath unmapped;
  unmapped.unmapped_drive = 'D';
  const std::string out = Captured(false, [&unmapped] {
    Failure::OpenFailed("A", "D:\\X", unmapped).Report();
    Failure::FileError("B").Report();
  });
  EXPECT_EQ(out,
            "File Error: A\nDrive D: is not mapped: set CALDEX_DRIVE_D to its host directory.\n"
            "File Error: B\n");
}

// A failure the run ends with is shown, and the exit code is 0.
TEST(EndRunWithDeathTest, AFatalFailureEndsTheProgramWithExitCodeZero) {
  EXPECT_EXIT(EndRunWith(Failure::FileError("CALDEX.DAT")), ::testing::ExitedWithCode(0),
              "File Error: CALDEX.DAT");
}

TEST(SetColors, EscapesOnlyWhenColoursAreWanted) {
  const auto body = [] {
    SetColors(12, 0);
    TheConsole().Write("red");
    SetColors(7, 0);
    TheConsole().WriteChar('\a');
    TheConsole().ClearScreen();
  };
  // Bright colours take the bright range; a change is sent with the next text.
  EXPECT_EQ(Captured(true, body), "\x1b[0;91;40mred\x1b[0;37;40m\a\x1b[2J\x1b[H");
  EXPECT_EQ(Captured(false, body), "red");
}

}  // namespace
}  // namespace caldex
