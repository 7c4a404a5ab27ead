// The watcher's lines on standard error, where the service manager's journal
// takes them. Every line names the node directory it is about, and holds
// printable ASCII only: the escape sequences and control bytes a run may
// write are dropped, and other bytes (code page 437 letters in a DOS name,
// say) become "?", so that the journal keeps every line as text.
#ifndef CALDEX_WATCHER_LINE_RELAY_H_
#define CALDEX_WATCHER_LINE_RELAY_H_

#include <cstddef>
#include <string_view>

#include "common/diagnostics.h"

namespace caldex {

// Writes "<prefix>: <text>" and a line end with one write, so that lines of
// different writers never mix. An empty prefix writes the text alone.
void WriteLine(int fd, std::string_view prefix, std::string_view text);

// Writes the bytes of a whole line in one write, the system's part of
// WriteLine; the journal may be gone, and the watcher goes on without it.
void WriteLineBytes(int fd, const char* bytes, size_t length);

// Is shown each line a LineRelay writes, without the prefix.
class LineObserver {
 public:
  virtual void Saw(std::string_view line) = 0;

 protected:
  ~LineObserver() = default;
};

// Turns the byte stream a run writes into plain lines, each written with
// the prefix. Blank lines are left out; a line longer than kMaxLineText
// is written in pieces.
class LineRelay {
 public:
  // `observer`, when given, sees each line too.
  void Start(std::string_view prefix, int fd, LineObserver* observer = nullptr);
  void Feed(const char* bytes, size_t length);
  // Writes a last line that had no line end.
  void Finish();

 private:
  enum class Escape { kNone, kStart, kControlSequence, kOperatingSystemCommand };
  void TakeByte(unsigned char byte);
  void EndLine();

  int fd_ = 2;
  LineObserver* observer_ = nullptr;
  Escape escape_ = Escape::kNone;
  LineBuilder prefix_;
  char line_[kMaxLineText] = {};
  size_t used_ = 0;
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_LINE_RELAY_H_
