#include "watcher/line_relay.h"

namespace caldex {
namespace {

constexpr unsigned char kEscape = 0x1b;
constexpr unsigned char kBell = 0x07;

bool IsPrintableAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7f;
}

}  // namespace

void WriteLine(int fd, std::string_view prefix, std::string_view text) {
  char line[2 * kMaxLineText + 4];
  // The last byte stays free for the line end, which a cut line keeps too.
  BoundedText out(line, sizeof(line) - 1);
  if (!prefix.empty()) out.Put(prefix).Put(": ");
  out.Put(text);
  line[out.size()] = '\n';
  WriteLineBytes(fd, line, out.size() + 1);
}

void LineRelay::Start(std::string_view prefix, int fd, LineObserver* observer) {
  fd_ = fd;
  observer_ = observer;
  escape_ = Escape::kNone;
  used_ = 0;
  prefix_.Clear();
  prefix_.AddPrintable(prefix);
}

void LineRelay::Feed(const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) TakeByte(static_cast<unsigned char>(bytes[i]));
}

void LineRelay::TakeByte(unsigned char byte) {
  switch (escape_) {
    case Escape::kStart:
      // ESC [ starts a control sequence, ESC ] an operating system command;
      // any other byte after ESC completes a two-byte sequence.
      escape_ = byte == '['   ? Escape::kControlSequence
                : byte == ']' ? Escape::kOperatingSystemCommand
                              : Escape::kNone;
      return;
    case Escape::kControlSequence:
      // Parameter and intermediate bytes run up to a final byte 0x40-0x7e.
      if (byte >= 0x40 && byte <= 0x7e) escape_ = Escape::kNone;
      if (byte == '\n') {
        escape_ = Escape::kNone;
        EndLine();
      }
      return;
    case Escape::kOperatingSystemCommand:
      // Ends at BEL, or at ESC \ (whose backslash the start state drops).
      if (byte == kBell) escape_ = Escape::kNone;
      if (byte == kEscape) escape_ = Escape::kStart;
      if (byte == '\n') {
        escape_ = Escape::kNone;
        EndLine();
      }
      return;
    case Escape::kNone:
      break;
  }
  if (byte == '\n') {
    EndLine();
    return;
  }
  if (byte == kEscape) {
    escape_ = Escape::kStart;
    return;
  }
  char shown;
  if (byte == '\t') {
    shown = ' ';
  } else if (IsPrintableAscii(byte)) {
    shown = static_cast<char>(byte);
  } else if (byte >= 0x80) {
    shown = '?';
  } else {
    return;  // CR, the bell and other control bytes
  }
  if (used_ == sizeof(line_)) EndLine();
  line_[used_++] = shown;
}

void LineRelay::EndLine() {
  size_t length = used_;
  while (length > 0 && line_[length - 1] == ' ') --length;
  if (length > 0) {
    WriteLine(fd_, prefix_.view(), std::string_view(line_, length));
    if (observer_ != nullptr) observer_->Saw(std::string_view(line_, length));
  }
  used_ = 0;
}

void LineRelay::Finish() {
  EndLine();
  escape_ = Escape::kNone;
}

}  // namespace caldex
