#include "updater/text_file.h"

#include <cstring>

#include "common/board_file.h"
#include "common/dos_path.h"

namespace caldex {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kEndOfFile = 26;
constexpr size_t kIntegerLineCapacity = 1024;

}  // namespace

bool TextReader::Fill() {
  if (ended_) return false;
  position_ = 0;
  available_ = 0;
  if (from_memory_) {
    // Memory input is served in buffer-sized slices, as a file would be.
    available_ = memory_size_ < sizeof(buffer_) ? memory_size_ : sizeof(buffer_);
    if (available_ > 0) memcpy(buffer_, memory_, available_);
    memory_ += available_;
    memory_size_ -= available_;
  } else if (consumed_ < kReadLimit) {
    available_ = file_->Read(buffer_, sizeof(buffer_));
  }
  consumed_ += available_;
  ended_ = available_ == 0;
  return !ended_;
}

size_t TextReader::ReadLine(char* out, size_t capacity) {
  size_t stored = 0;
  for (;;) {
    if (position_ == available_ && !Fill()) return stored;
    const uint8_t c = buffer_[position_++];
    if (c == kEndOfFile) {
      ended_ = true;
      position_ = available_;
      return stored;
    }
    if (c == kLineFeed) return stored;
    if (c == kCarriageReturn) {
      if (position_ == available_ && !Fill()) return stored;
      if (buffer_[position_] == kLineFeed) ++position_;
      return stored;
    }
    if (stored < capacity) out[stored++] = static_cast<char>(c);
  }
}

bool TextReader::StartsWith(std::string_view bytes) {
  if (consumed_ == 0 && !Fill()) return false;
  return consumed_ == available_ && position_ == 0 && available_ >= bytes.size() &&
         memcmp(buffer_, bytes.data(), bytes.size()) == 0;
}

bool TextReader::SkipStart(std::string_view bytes) {
  if (!StartsWith(bytes)) return false;
  position_ = bytes.size();
  return true;
}

int32_t TextReader::ReadInteger() {
  char line[kIntegerLineCapacity];
  return ParseInteger(std::string_view(line, ReadLine(line, sizeof(line))));
}

BoardFile OpenTextFile(std::string_view path, ResolvedPath* resolved, FileStatus* status) {
  BoardFile file = BoardFile::Open(path, OpenMode::kRead, resolved);
  if (!file.is_open()) return file;
  FileStatus own_status;
  if (status == nullptr) status = &own_status;
  if (!file.Status(status) || status->kind == FileKind::kDirectory) file.Close();
  return file;
}

}  // namespace caldex
