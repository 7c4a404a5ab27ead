// The local screen. caldex and caldex-convert talk to the operator only
// here: a banner, error lines and a few status lines, all written to
// standard error so that standard output stays free for a bulletin whose
// configured path is empty.
//
// Colours, the screen clear, clear-to-end-of-line and the bell become
// terminal escape sequences (and the BEL byte) only when standard error is a
// terminal (on Windows a console that takes virtual terminal sequences) and
// NO_COLOR is unset, or when CLICOLOR_FORCE=1; otherwise only the
// text and its line ends are written, which keeps logs clean. Output is
// gathered in a fixed buffer and written when the run ends, so a run costs
// one write for everything it shows.
//
// The standard streams are here too: every program's whole writes to
// standard output and standard error, and the closed descriptors a
// program is started with.
#ifndef CALDEX_COMMON_CONSOLE_H_
#define CALDEX_COMMON_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace caldex {

class Console {
 public:
  // Writes to `fd` from now on (an open descriptor; nothing is opened), and
  // decides once whether escape sequences are written, from the environment
  // and from whether `fd` is a terminal.
  void Attach(int fd);

  void SetForeground(uint8_t colour);
  void SetBackground(uint8_t colour);
  // Character 7 sounds the bell and prints nothing.
  void Write(std::string_view text);
  void WriteChar(char c);
  void NewLine() { WriteChar('\n'); }
  void ClearScreen();
  void ClearToEndOfLine();
  void Flush();
  // Writes what the buffer holds with a single write, as a signal handler may.
  void WriteOutFromSignal() const;
  // Leaves the terminal in its own colours.
  void ResetAttributes();

  bool uses_escapes() const { return escapes_; }

 private:
  void Append(std::string_view bytes);
  void EmitAttribute();

  int fd_ = 2;
  bool escapes_ = false;
  bool attribute_pending_ = false;
  uint8_t foreground_ = 7;
  uint8_t background_ = 0;
  size_t used_ = 0;
  char buffer_[4096] = {};
};

// What the environment says of colours: CLICOLOR_FORCE=1 forces them, a
// non-empty NO_COLOR turns them off, and otherwise they are used when the
// console is a terminal. The same rule on every platform.
enum class ColourRule { kForced, kOff, kOnATerminal };
ColourRule ColourRuleFromEnvironment();

// The console caldex and caldex-convert write to.
Console& TheConsole();

// Sets the background first, then the foreground (foreground 0-15, background 0-7).
void SetColors(uint8_t foreground, uint8_t background);

// Writes "File Error: " and text (cut to 255 characters) and a line end,
// then clears the line below; the caller goes on.
void ReportFileError(std::string_view text);

// Writes out what the console holds and ends the program with exit code 0.
[[noreturn]] void EndRun();
// The same, with exit status `status` (common/run_outcome.h).
[[noreturn]] void EndRunWithStatus(int status);

// Prepares the process for a run: a closed standard descriptor gets
// /dev/null, an operator's break (SIGINT; Ctrl+C or Ctrl+Break on Windows)
// shows what the console holds and ends the run at once with exit code 255,
// and a closed pipe cannot end it.
void PrepareProcess();

// The code page of the console the process writes to (GetConsoleOutputCP:
// 65001 for UTF-8, 437 or 850 for the OEM code pages); 0 without a console,
// and always 0 on Linux.
unsigned ConsoleOutputCodePage();

// All of `length` bytes to standard output or standard error; false when any
// could not be written.
bool WriteStandardOutput(const void* data, size_t length);
bool WriteStandardError(const void* data, size_t length);
// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

// Gives /dev/null to each of the descriptors 0, 1 and 2 that whoever started
// the program left closed. Otherwise the first files opened would get them,
// and what is meant for standard output or standard error would end up
// inside those files.
void OpenClosedStandardDescriptors();

// The ANSI colour number (0-7) of PC colour 0-7 (of 8-15, its dark half).
uint8_t AnsiColorNumber(uint8_t pc_colour);

}  // namespace caldex

#endif  // CALDEX_COMMON_CONSOLE_H_
