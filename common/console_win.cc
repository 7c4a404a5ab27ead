// The console's way to the system on Windows: the standard handle, written
// with WriteFile so that every byte goes out as it is (no "\n" -> "\r\n" of
// the C run-time's text mode), colours through the console's virtual
// terminal sequences, and Ctrl+C or Ctrl+Break as the break.
#include <windows.h>

#include <cstdlib>

#include "common/board_file_win.h"
#include "common/console.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace caldex {
namespace {

HANDLE StandardHandleOf(int fd) {
  return GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : fd == 0 ? STD_INPUT_HANDLE : STD_ERROR_HANDLE);
}

BOOL WINAPI OnBreak(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // What the run had to say is all the record of it there is.
  TheConsole().WriteOutFromSignal();
  ExitProcess(255);
}

// A console that takes the escape sequences: one whose mode has, or can be
// given, virtual terminal processing (Windows 10 and later, Windows
// Terminal). An older console gets plain text, as a log file would.
bool ConsoleTakesEscapes(HANDLE handle) {
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return SetConsoleMode(handle,
                        mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace

bool WriteStandardOutput(const void* data, size_t length) {
  return WriteAllTo(GetStdHandle(STD_OUTPUT_HANDLE), data, length);
}

bool WriteStandardError(const void* data, size_t length) {
  return WriteAllTo(GetStdHandle(STD_ERROR_HANDLE), data, length);
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void OpenClosedStandardDescriptors() {
  // Windows hands a file it opens no standard handle that the starter left
  // unset: writes to a missing one fail, and nothing lands in a board file.
}

void Console::Attach(int fd) {
  fd_ = fd;
  used_ = 0;
  const ColourRule rule = ColourRuleFromEnvironment();
  escapes_ = rule == ColourRule::kForced ||
             (rule == ColourRule::kOnATerminal && ConsoleTakesEscapes(StandardHandleOf(fd)));
}

unsigned ConsoleOutputCodePage() {
  return GetConsoleOutputCP();
}

void Console::Flush() {
  // Nothing more can be shown when this fails; the run goes on.
  (void)WriteAllTo(StandardHandleOf(fd_), buffer_, used_);
  used_ = 0;
}

void Console::WriteOutFromSignal() const {
  DWORD written = 0;
  if (used_ > 0) {
    (void)WriteFile(StandardHandleOf(fd_), buffer_, static_cast<DWORD>(used_), &written, nullptr);
  }
}

void EndRun() {
  EndRunWithStatus(0);
}

void EndRunWithStatus(int status) {
  Console& console = TheConsole();
  if (console.uses_escapes()) console.ResetAttributes();
  console.Flush();
  ExitProcess(static_cast<UINT>(status));
}

void PrepareProcess() {
  OpenClosedStandardDescriptors();
  SetConsoleCtrlHandler(OnBreak, TRUE);
}

}  // namespace caldex
