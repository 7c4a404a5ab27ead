// The names in an open directory, read with getdents64 into a fixed buffer:
// no allocation, and the one decoder of the kernel's directory records.
#ifndef CALDEX_COMMON_DIRECTORY_READER_H_
#define CALDEX_COMMON_DIRECTORY_READER_H_

#include <cstddef>
#include <string_view>

namespace caldex {

class DirectoryReader {
 public:
  // Reads `fd`, a directory opened for reading, from its current offset.
  explicit DirectoryReader(int fd) : fd_(fd) {}
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  // The next name ("." and ".." included), NUL-terminated in the reader's
  // buffer until the next call; false at the end or on a read error.
  bool Next(std::string_view* name);

 private:
  int fd_;
  alignas(8) unsigned char buffer_[8192];
  size_t length_ = 0;
  size_t at_ = 0;
};

}  // namespace caldex

#endif  // CALDEX_COMMON_DIRECTORY_READER_H_
