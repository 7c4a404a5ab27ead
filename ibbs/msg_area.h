// A *.MSG area, as caldex-ibbs reads it: a directory of FTS-0001 stored
// messages, one a file named by its number ("12.MSG" or "12.msg"). Each
// file holds a 190-byte header and the text:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0    36  from name, NUL-ended
//       36    36  to name, NUL-ended
//       72    72  subject, NUL-ended
//      144    20  DateTime
//      164    26  counts, addresses, dates, reply links
//      186     2  attribute (16-bit little-endian)
//      188     2  next reply
//      190     *  the text, to a NUL or the end of the file
//
// Files are read in the order of their numbers, only those above the
// number a run stopped at; a run takes at most kMaxMsgPerRun of them, the
// lowest, and the next run goes on from there.
#ifndef CALDEX_IBBS_MSG_AREA_H_
#define CALDEX_IBBS_MSG_AREA_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_file.h"
#include "common/bounded_text.h"
#include "ibbs/echomail_packet.h"

namespace caldex {

constexpr size_t kStoredHeaderSize = 190;
constexpr size_t kMaxMsgPerRun = 4096;

struct StoredMessage {
  uint32_t number = 0;
  std::string_view from;
  std::string_view to;
  std::string_view subject;
  std::string_view text;
};

enum class MsgRead { kOk, kTruncated, kCorrupt, kTooLarge, kUnreadable };

// Decodes a stored message held whole in `size` bytes.
MsgRead DecodeStoredMessage(const uint8_t* bytes, size_t size, StoredMessage* message);
std::string_view MsgReadReason(MsgRead read);

class MsgArea {
 public:
  enum class OpenResult { kOpened, kMissing, kFailed };
  OpenResult Open(std::string_view directory);
  // Gathers the numbers above `after`.
  void Seek(uint32_t after);
  // The highest message number the directory holds, after a Seek.
  uint32_t highest() const { return highest_; }

  enum class Step { kMessage, kSkipped, kEnd };
  // The next message; its number is in `message` for a skipped one too.
  Step Next(StoredMessage* message, MsgRead* problem);
  // The file name of the message Next gave last.
  std::string_view name_of_last() const { return last_name_.view(); }

 private:
  BoardFile directory_;
  FixedText<256> path_;
  uint32_t numbers_[kMaxMsgPerRun] = {};
  bool lower_[kMaxMsgPerRun] = {};
  size_t count_ = 0;
  size_t next_ = 0;
  uint32_t highest_ = 0;
  FixedText<16> last_name_;
  uint8_t bytes_[kStoredHeaderSize + kMaxMessageText + 1] = {};
};

}  // namespace caldex

#endif  // CALDEX_IBBS_MSG_AREA_H_
