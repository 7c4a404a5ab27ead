// A JAM message base (JAM revision 1) as caldex-ibbs reads it, only ever
// for reading: the header file BASE.JHR, the index BASE.JDX and the text
// BASE.JDT. Every number is 32-bit little-endian unless said otherwise.
//
// BASE.JHR opens with the base's header, 1024 bytes:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0     4  signature "JAM" and a NUL
//        4     4  date created (seconds since 1970)
//        8     4  modification counter
//       12     4  active messages
//       16     4  password CRC
//       20     4  base message number: the number of index record 0
//       24  1000  reserved
//
// BASE.JDX holds an 8-byte record for each message number from the base
// number on: the receiver's name CRC (4) and the offset of the message's
// header in BASE.JHR (4); 0xFFFFFFFF there for a number with no message.
//
// A message header in BASE.JHR, 76 bytes and its subfields:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0     4  signature "JAM" and a NUL
//        4     2  revision: 1 (16-bit)
//        8     4  length of the subfields that follow the 76 bytes
//       48     4  message number
//       52     4  attribute; bit 31 (0x80000000): deleted
//       60     4  offset of the text in BASE.JDT
//       64     4  length of the text
//
// Each subfield: its identifier (16-bit), 16 bits more, the length of its
// data (32-bit), then the data. Read are 2 (sender's name), 3 (receiver's
// name) and 6 (subject); the others are stepped over.
//
// The text in BASE.JDT: the message's lines, each ended by CR; the control
// lines are subfields, not text.
#ifndef CALDEX_IBBS_JAM_BASE_H_
#define CALDEX_IBBS_JAM_BASE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/bounded_text.h"
#include "ibbs/echomail_packet.h"

namespace caldex {

constexpr size_t kJamBaseHeaderSize = 1024;
constexpr size_t kJamMessageHeaderSize = 76;
constexpr size_t kJamIndexRecordSize = 8;
// The most of a message header (with its subfields) that is read.
constexpr size_t kMaxJamHeaderSize = 4096;
constexpr uint32_t kJamDeleted = 0x80000000u;
constexpr size_t kJamIndexChunk = 512;

struct JamBaseHeader {
  uint32_t date_created = 0;
  uint32_t base_number = 0;
};

enum class JamRead {
  kOk,
  kTruncated,  // the file ends inside it
  kCorrupt,    // no JAM signature, or a length that cannot be
  kTooLarge,   // over what the program holds
};

bool DecodeJamBaseHeader(const uint8_t* bytes, size_t size, JamBaseHeader* header);

struct JamMessageHeader {
  uint32_t number = 0;
  uint32_t attribute = 0;
  uint32_t text_offset = 0;
  uint32_t text_length = 0;
  std::string_view from;  // views into the bytes decoded
  std::string_view to;
  std::string_view subject;
};

// Decodes a message header from `size` bytes read at its offset (fewer
// than kMaxJamHeaderSize only at the end of the file).
JamRead DecodeJamMessageHeader(const uint8_t* bytes, size_t size, JamMessageHeader* header);

std::string_view JamReadReason(JamRead read);

// What opening a message base came to (a Squish base has no header to
// refuse).
enum class BaseOpenResult { kOpened, kMissing, kFailed, kBadHeader };

// Opens one file of a message base: `base` with the extension in capitals
// or, when no such file is there, in small letters (a tosser on Linux writes
// either). False with the name tried in `failed_file`, and `missing` when
// neither is there.
bool OpenBaseFile(std::string_view base, std::string_view upper, std::string_view lower,
                  BoardFile* file, FixedText<270>* failed_file, bool* missing);

// The base's files, opened for reading, and the reading of its messages
// from one number on.
class JamBase {
 public:
  using OpenResult = BaseOpenResult;
  // `base` is the path without extension; both ".JHR" and ".jhr" spellings
  // are tried. `failed_file` names the file that did not open.
  OpenResult Open(std::string_view base, FixedText<270>* failed_file);

  const JamBaseHeader& header() const { return header_; }
  uint64_t index_count() const { return index_count_; }

  // The header offset that index record `position` holds; false when the
  // index has no such record.
  bool HeaderOffsetAt(uint64_t position, uint32_t* offset);
  // The header offset of the message Next gave last.
  uint32_t last_offset() const { return last_offset_; }

  // Starts reading at index record `position`.
  void Seek(uint64_t position) { position_ = position; }

  enum class Step { kMessage, kSkipped, kEnd };
  // The next message's header; kSkipped with `problem` for one that cannot
  // be read (and the number it has).
  Step Next(JamMessageHeader* message, uint32_t* number, JamRead* problem);
  // The message's text, in a buffer of the base's until the next call.
  JamRead ReadText(const JamMessageHeader& message, std::string_view* text);

 private:
  BoardFile jhr_;
  BoardFile jdx_;
  BoardFile jdt_;
  JamBaseHeader header_;
  uint64_t index_count_ = 0;
  uint64_t position_ = 0;
  uint32_t last_offset_ = 0;
  uint8_t index_[kJamIndexChunk * kJamIndexRecordSize] = {};
  uint64_t index_first_ = 0;  // the record index_[0] holds
  size_t index_records_ = 0;
  uint8_t header_bytes_[kMaxJamHeaderSize] = {};
  char text_[kMaxMessageText] = {};
};

}  // namespace caldex

#endif  // CALDEX_IBBS_JAM_BASE_H_
