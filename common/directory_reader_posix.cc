#include "common/directory_reader.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace caldex {
namespace {

// struct linux_dirent64: u64 inode, s64 offset, u16 record length, u8 type,
// then the NUL-terminated name.
constexpr size_t kRecordLengthOffset = 16;
constexpr size_t kNameOffset = 19;

}  // namespace

bool DirectoryReader::Next(std::string_view* name) {
  for (;;) {
    if (at_ + kNameOffset < length_) {
      uint16_t record_length;
      memcpy(&record_length, buffer_ + at_ + kRecordLengthOffset, sizeof(record_length));
      if (record_length <= kNameOffset || at_ + record_length > length_) return false;
      const char* text = reinterpret_cast<const char*>(buffer_ + at_ + kNameOffset);
      *name = std::string_view(text, strnlen(text, record_length - kNameOffset));
      at_ += record_length;
      return true;
    }
    const long got = syscall(SYS_getdents64, static_cast<int>(fd_), buffer_, sizeof(buffer_));
    if (got <= 0) return false;
    length_ = static_cast<size_t>(got);
    at_ = 0;
  }
}

bool DirectoryReader::Rewind() {
  length_ = 0;
  at_ = 0;
  return lseek(static_cast<int>(fd_), 0, SEEK_SET) == 0;
}

}  // namespace caldex
