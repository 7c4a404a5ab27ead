// The names in an open directory, read with getdents64 into a fixed buffer:
// no allocation, and the one decoder of the kernel's directory records. On
// Windows the records are GetFileInformationByHandleEx's, their names given
// in the ANSI code page.
#ifndef CALDEX_COMMON_DIRECTORY_READER_H_
#define CALDEX_COMMON_DIRECTORY_READER_H_

#include <cstddef>
#include <string_view>

#include "common/board_file.h"

namespace caldex {

class DirectoryReader {
 public:
  // Reads `fd`, a directory opened for reading, from its current offset.
  explicit DirectoryReader(SystemHandle fd) : fd_(fd) {}
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // The next name ("." and ".." included), NUL-terminated in the reader's
  // buffer until the next call; false at the end or on a read error.
  bool Next(std::string_view* name);
  // Reads the directory again from its start; false when it cannot be.
  bool Rewind();

 private:
  SystemHandle fd_;
  alignas(8) unsigned char buffer_[8192];
  size_t length_ = 0;
  size_t at_ = 0;
  bool restart_ = false;  // Windows: the next query starts from the first name
};

}  // namespace caldex

#endif  // CALDEX_COMMON_DIRECTORY_READER_H_
