#include "ibbs/squish_base.h"

#include <cstring>

namespace caldex {
namespace {

uint32_t LongAt(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

std::string_view NulEnded(const uint8_t* at, size_t field) {
  const void* nul = std::memchr(at, 0, field);
  const size_t length =
      nul == nullptr ? field : static_cast<size_t>(static_cast<const uint8_t*>(nul) - at);
  return std::string_view(reinterpret_cast<const char*>(at), length);
}

}  // namespace

JamRead DecodeSquishFrame(const uint8_t* bytes, size_t size, SquishMessage* message) {
  if (size < kSquishFrameHeaderSize + kSquishMessageHeaderSize) return JamRead::kTruncated;
  if (LongAt(bytes) != kSquishFrameSignature) return JamRead::kCorrupt;
  const uint32_t message_length = LongAt(bytes + 16);
  const uint32_t control_length = LongAt(bytes + 20);
  const uint16_t frame_type = static_cast<uint16_t>(bytes[24] | (bytes[25] << 8));
  if (frame_type != 0 || message_length < kSquishMessageHeaderSize ||
      control_length > message_length - kSquishMessageHeaderSize) {
    return JamRead::kCorrupt;
  }
  const uint8_t* header = bytes + kSquishFrameHeaderSize;
  message->from = NulEnded(header + 4, 36);
  message->to = NulEnded(header + 40, 36);
  message->subject = NulEnded(header + 76, 72);
  message->text_length =
      message_length - static_cast<uint32_t>(kSquishMessageHeaderSize) - control_length;
  return JamRead::kOk;
}

SquishBase::OpenResult SquishBase::Open(std::string_view base, FixedText<270>* failed_file) {
  bool missing = false;
  if (!OpenBaseFile(base, ".SQI", ".sqi", &sqi_, failed_file, &missing))
    return missing ? OpenResult::kMissing : OpenResult::kFailed;
  if (!OpenBaseFile(base, ".SQD", ".sqd", &sqd_, failed_file, &missing)) return OpenResult::kFailed;
  FileStatus status;
  if (!sqi_.Status(&status) || status.kind != FileKind::kRegular) return OpenResult::kFailed;
  index_count_ = status.size / kSquishIndexRecordSize;
  index_first_ = 0;
  index_records_ = 0;
  position_ = 0;
  return OpenResult::kOpened;
}

bool SquishBase::NumberAt(uint64_t position, uint32_t* number) {
  uint8_t record[kSquishIndexRecordSize];
  if (position >= index_count_ ||
      sqi_.ReadAt(record, sizeof(record), position * kSquishIndexRecordSize) != sizeof(record)) {
    return false;
  }
  *number = LongAt(record + 4);
  return true;
}

SquishBase::Step SquishBase::Next(SquishMessage* message, JamRead* problem) {
  while (position_ < index_count_) {
    if (position_ < index_first_ || position_ >= index_first_ + index_records_) {
      const uint64_t left = index_count_ - position_;
      const size_t wanted =
          left < kSquishIndexChunk ? static_cast<size_t>(left) : kSquishIndexChunk;
      const size_t got =
          sqi_.ReadAt(index_, wanted * kSquishIndexRecordSize, position_ * kSquishIndexRecordSize);
      index_first_ = position_;
      index_records_ = got / kSquishIndexRecordSize;
      if (index_records_ == 0) {
        index_count_ = position_;
        return Step::kEnd;
      }
    }
    const uint8_t* record = index_ + (position_ - index_first_) * kSquishIndexRecordSize;
    ++position_;
    const uint32_t offset = LongAt(record);
    *message = SquishMessage();
    message->number = LongAt(record + 4);
    const size_t got = sqd_.ReadAt(frame_, sizeof(frame_), offset);
    const JamRead read = DecodeSquishFrame(frame_, got, message);
    message->number = LongAt(record + 4);
    message->text_offset = static_cast<uint64_t>(offset) + kSquishFrameHeaderSize +
                           kSquishMessageHeaderSize + LongAt(frame_ + 20);
    if (read != JamRead::kOk) {
      *problem = read;
      return Step::kSkipped;
    }
    return Step::kMessage;
  }
  return Step::kEnd;
}

JamRead SquishBase::ReadText(const SquishMessage& message, std::string_view* text) {
  if (message.text_length > sizeof(text_)) return JamRead::kTooLarge;
  const size_t got = sqd_.ReadAt(text_, message.text_length, message.text_offset);
  if (got < message.text_length) return JamRead::kTruncated;
  // The text may end with a NUL.
  *text = NulEnded(reinterpret_cast<const uint8_t*>(text_), got);
  return JamRead::kOk;
}

}  // namespace caldex
