// Reading the board's text files (the configuration file and TRIBBS.SYS) one
// value per line.
//
// A line ends at CR, and an LF right after it belongs to that line end; a
// bare LF ends a line too, because sysops edit these files on Linux. Byte 26
// ends the file. Only the first bytes of a line that a value needs are kept;
// the rest is skipped through a fixed buffer, so a line of any length costs
// no memory. A file is read no further than its first 64 MiB, which bounds a
// run that is pointed at a device that never ends.
#ifndef CALDEX_UPDATER_TEXT_FILE_H_
#define CALDEX_UPDATER_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/counted_string.h"
#include "common/decimal.h"
#include "common/dos_path.h"

namespace caldex {

class TextReader {
 public:
  static constexpr uint64_t kReadLimit = uint64_t{64} << 20;

  // Reads from an open file, which the caller closes.
  explicit TextReader(BoardFile* file) : file_(file) {}
  // Reads from bytes in memory (tests and fuzzing).
  TextReader(const uint8_t* data, size_t size)
      : from_memory_(true), memory_(data), memory_size_(size) {}

  // The next line: at most `capacity` of its bytes go to `out`, the rest of
  // the line is skipped. Returns the number of bytes stored; a line missing
  // at the end of the file reads as empty.
  size_t ReadLine(char* out, size_t capacity);

  template <size_t N>
  void ReadText(CountedString<N>* text) {
    char line[N];
    text->Assign(std::string_view(line, ReadLine(line, N)));
  }
  // An integer line read as ParseInteger (common/decimal.h) reads it.
  int32_t ReadInteger();
  // Skips a line whose value the program does not use.
  void SkipLine() { ReadLine(nullptr, 0); }
  // True when the file starts with `bytes`; only before anything is read.
  bool StartsWith(std::string_view bytes);
  // Skips `bytes` at the start of the file when it starts with them; only
  // before anything is read. Returns whether it did.
  bool SkipStart(std::string_view bytes);

 private:
  bool Fill();

  BoardFile* file_ = nullptr;
  bool from_memory_ = false;
  const uint8_t* memory_ = nullptr;
  size_t memory_size_ = 0;
  bool ended_ = false;
  uint64_t consumed_ = 0;
  size_t position_ = 0;
  size_t available_ = 0;
  uint8_t buffer_[16384] = {};
};

// Opens a text file by its DOS or host path for reading; a directory fails
// to open like a missing file. Returns the file, not open on a failure;
// `resolved` says where the path led, and `status`, when given, what the
// open file is.
BoardFile OpenTextFile(std::string_view path, ResolvedPath* resolved, FileStatus* status = nullptr);

}  // namespace caldex

#endif  // CALDEX_UPDATER_TEXT_FILE_H_
