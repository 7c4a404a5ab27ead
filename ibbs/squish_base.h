// A Squish message base as caldex-ibbs reads it, only ever for reading:
// the index BASE.SQI and the data BASE.SQD. Numbers are little-endian,
// 32 bits unless said otherwise.
//
// BASE.SQI holds a 12-byte record for each message, in the order of their
// numbers: the offset of the message's frame in BASE.SQD (4), its unique
// message number (4) and the hash of the receiver's name (4).
//
// A frame in BASE.SQD: its 28-byte header
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0     4  signature 0xAFAE4453
//        4     4  next frame, 8 prior frame
//       12     4  frame length
//       16     4  message length: the message header, the control
//                 information and the text
//       20     4  control information length
//       24     2  frame type: 0 for a message (16-bit)
//       26     2  reserved
//
// then the 238-byte message header, whose from name (36 bytes from offset
// 4), to name (36 from 40) and subject (72 from 76) are read, the control
// information, and the text.
#ifndef CALDEX_IBBS_SQUISH_BASE_H_
#define CALDEX_IBBS_SQUISH_BASE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/bounded_text.h"
#include "ibbs/echomail_packet.h"
#include "ibbs/jam_base.h"

namespace caldex {

constexpr size_t kSquishIndexRecordSize = 12;
constexpr size_t kSquishFrameHeaderSize = 28;
constexpr size_t kSquishMessageHeaderSize = 238;
constexpr uint32_t kSquishFrameSignature = 0xAFAE4453u;
constexpr size_t kSquishIndexChunk = 512;

struct SquishMessage {
  uint32_t number = 0;  // the unique message number
  std::string_view from;
  std::string_view to;
  std::string_view subject;
  uint64_t text_offset = 0;
  uint32_t text_length = 0;
};

// Decodes a frame's header and message header, read from its offset.
JamRead DecodeSquishFrame(const uint8_t* bytes, size_t size, SquishMessage* message);

class SquishBase {
 public:
  using OpenResult = BaseOpenResult;
  // `base` is the path without extension; ".SQI"/".SQD" and ".sqi"/".sqd"
  // are tried.
  OpenResult Open(std::string_view base, FixedText<270>* failed_file);
  uint64_t index_count() const { return index_count_; }
  // The unique number that index record `position` holds; false past the end.
  bool NumberAt(uint64_t position, uint32_t* number);
  void Seek(uint64_t position) { position_ = position; }
  // The position of the message Next gave last.
  uint64_t last_position() const { return position_ - 1; }

  enum class Step { kMessage, kSkipped, kEnd };
  Step Next(SquishMessage* message, JamRead* problem);
  JamRead ReadText(const SquishMessage& message, std::string_view* text);

 private:
  BoardFile sqi_;
  BoardFile sqd_;
  uint64_t index_count_ = 0;
  uint64_t position_ = 0;
  uint8_t index_[kSquishIndexChunk * kSquishIndexRecordSize] = {};
  uint64_t index_first_ = 0;
  size_t index_records_ = 0;
  uint8_t frame_[kSquishFrameHeaderSize + kSquishMessageHeaderSize] = {};
  char text_[kMaxMessageText] = {};
};

}  // namespace caldex

#endif  // CALDEX_IBBS_SQUISH_BASE_H_
