#include "ibbs/jam_base.h"

#include <cstring>

namespace caldex {
namespace {

constexpr uint8_t kSignature[4] = {'J', 'A', 'M', 0};
constexpr uint16_t kSenderName = 2;
constexpr uint16_t kReceiverName = 3;
constexpr uint16_t kSubject = 6;
constexpr uint32_t kNoHeader = 0xFFFFFFFFu;
constexpr size_t kFirstHeaderRead = 512;

uint32_t LongAt(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

uint16_t WordAt(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

}  // namespace

bool DecodeJamBaseHeader(const uint8_t* bytes, size_t size, JamBaseHeader* header) {
  if (size < kJamBaseHeaderSize || std::memcmp(bytes, kSignature, 4) != 0) return false;
  header->date_created = LongAt(bytes + 4);
  header->base_number = LongAt(bytes + 20);
  return true;
}

JamRead DecodeJamMessageHeader(const uint8_t* bytes, size_t size, JamMessageHeader* header) {
  if (size < kJamMessageHeaderSize) return JamRead::kTruncated;
  if (std::memcmp(bytes, kSignature, 4) != 0 || WordAt(bytes + 4) != 1) return JamRead::kCorrupt;
  const uint32_t subfields = LongAt(bytes + 8);
  if (subfields > kMaxJamHeaderSize - kJamMessageHeaderSize) return JamRead::kTooLarge;
  if (kJamMessageHeaderSize + subfields > size) return JamRead::kTruncated;
  JamMessageHeader read;
  read.number = LongAt(bytes + 48);
  read.attribute = LongAt(bytes + 52);
  read.text_offset = LongAt(bytes + 60);
  read.text_length = LongAt(bytes + 64);
  size_t at = kJamMessageHeaderSize;
  const size_t end = kJamMessageHeaderSize + subfields;
  while (at < end) {
    if (end - at < 8) return JamRead::kCorrupt;
    const uint16_t id = WordAt(bytes + at);
    const uint32_t length = LongAt(bytes + at + 4);
    at += 8;
    if (length > end - at) return JamRead::kCorrupt;
    const std::string_view data(reinterpret_cast<const char*>(bytes + at), length);
    if (id == kSenderName) read.from = data;
    if (id == kReceiverName) read.to = data;
    if (id == kSubject) read.subject = data;
    at += length;
  }
  *header = read;
  return JamRead::kOk;
}

std::string_view JamReadReason(JamRead read) {
  switch (read) {
    case JamRead::kOk:
      return "read";
    case JamRead::kTruncated:
      return "cut short";
    case JamRead::kCorrupt:
      return "corrupt";
    case JamRead::kTooLarge:
      return "over the size this program holds";
  }
  return "unreadable";
}

bool OpenBaseFile(std::string_view base, std::string_view upper, std::string_view lower,
                  BoardFile* file, FixedText<270>* failed_file, bool* missing) {
  for (std::string_view extension : {upper, lower}) {
    FixedText<270> path;
    path.Put(base).Put(extension);
    ResolvedPath resolved;
    *file = BoardFile::Open(path.view(), OpenMode::kRead, &resolved);
    if (file->is_open()) return true;
    *failed_file = path;
    *missing = LastOpenProblem() == OpenProblem::kMissing;
    if (!*missing) return false;
  }
  return false;
}

JamBase::OpenResult JamBase::Open(std::string_view base, FixedText<270>* failed_file) {
  bool missing = false;
  if (!OpenBaseFile(base, ".JHR", ".jhr", &jhr_, failed_file, &missing))
    return missing ? OpenResult::kMissing : OpenResult::kFailed;
  if (!OpenBaseFile(base, ".JDX", ".jdx", &jdx_, failed_file, &missing) ||
      !OpenBaseFile(base, ".JDT", ".jdt", &jdt_, failed_file, &missing)) {
    return OpenResult::kFailed;
  }
  uint8_t bytes[kJamBaseHeaderSize];
  const size_t got = jhr_.ReadAt(bytes, sizeof(bytes), 0);
  failed_file->Clear();
  failed_file->Put(base).Put(".JHR");
  if (!DecodeJamBaseHeader(bytes, got, &header_)) return OpenResult::kBadHeader;
  FileStatus status;
  if (!jdx_.Status(&status) || status.kind != FileKind::kRegular) return OpenResult::kFailed;
  index_count_ = status.size / kJamIndexRecordSize;
  return OpenResult::kOpened;
}

JamBase::Step JamBase::Next(JamMessageHeader* message, uint32_t* number, JamRead* problem) {
  while (position_ < index_count_) {
    if (position_ < index_first_ || position_ >= index_first_ + index_records_) {
      const uint64_t left = index_count_ - position_;
      const size_t wanted = left < kJamIndexChunk ? static_cast<size_t>(left) : kJamIndexChunk;
      const size_t got =
          jdx_.ReadAt(index_, wanted * kJamIndexRecordSize, position_ * kJamIndexRecordSize);
      index_first_ = position_;
      index_records_ = got / kJamIndexRecordSize;
      if (index_records_ == 0) {
        // The index was cut while it was read.
        index_count_ = position_;
        return Step::kEnd;
      }
    }
    const uint64_t position = position_++;
    const uint8_t* record = index_ + (position - index_first_) * kJamIndexRecordSize;
    const uint32_t offset = LongAt(record + 4);
    *number = static_cast<uint32_t>(header_.base_number + position);
    if (offset == kNoHeader) continue;
    last_offset_ = offset;
    // Most headers fit in the first read; a longer one is read again whole.
    size_t got = jhr_.ReadAt(header_bytes_, kFirstHeaderRead, offset);
    JamRead read = DecodeJamMessageHeader(header_bytes_, got, message);
    if (read == JamRead::kTruncated && got == kFirstHeaderRead) {
      got = jhr_.ReadAt(header_bytes_, sizeof(header_bytes_), offset);
      read = DecodeJamMessageHeader(header_bytes_, got, message);
    }
    if (read != JamRead::kOk) {
      *problem = read;
      return Step::kSkipped;
    }
    if ((message->attribute & kJamDeleted) != 0) continue;
    return Step::kMessage;
  }
  return Step::kEnd;
}

bool JamBase::HeaderOffsetAt(uint64_t position, uint32_t* offset) {
  uint8_t record[kJamIndexRecordSize];
  if (position >= index_count_ ||
      jdx_.ReadAt(record, sizeof(record), position * kJamIndexRecordSize) != sizeof(record)) {
    return false;
  }
  *offset = LongAt(record + 4);
  return true;
}

JamRead JamBase::ReadText(const JamMessageHeader& message, std::string_view* text) {
  if (message.text_length > sizeof(text_)) return JamRead::kTooLarge;
  const size_t got = jdt_.ReadAt(text_, message.text_length, message.text_offset);
  if (got < message.text_length) return JamRead::kTruncated;
  *text = std::string_view(text_, got);
  return JamRead::kOk;
}

}  // namespace caldex
