// An echomail message in a packet, as the board's tosser takes it from its
// inbound directory: an FTS-0001 packet of type 2+ (the FSC-0048 header)
// holding one packed message, whose text carries the FTN control lines of
// an echomail message (FTS-0004, FTS-0009, FTS-4008, FTS-5003).
//
// The packet header, 58 bytes, every number 16-bit little-endian unless
// said otherwise:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0     2  origin node
//        2     2  destination node
//        4     2  year (four digits)
//        6     2  month, 0 to 11
//        8     2  day, 1 to 31
//       10     2  hour, 12 minute, 14 second (each 2)
//       16     2  baud rate: 0
//       18     2  packet type: 2
//       20     2  origin net
//       22     2  destination net
//       24     1  product code, low byte: 0xFE (none assigned)
//       25     1  product revision, major
//       26     8  packet password, NUL-padded (no NUL needed at 8)
//       34     2  origin zone, 36 destination zone (each 2)
//       38     2  auxiliary net: 0
//       40     2  capability word, validation copy: 0x0100
//       42     1  product code, high byte: 0
//       43     1  product revision, minor
//       44     2  capability word: 0x0001 (type 2+)
//       46     2  origin zone, 48 destination zone (each 2)
//       50     2  origin point, 52 destination point (each 2)
//       54     4  product data: 0
//       58        (end of header)
//
// The packed message that follows:
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0     2  message type: 2
//        2     2  origin node, 4 destination node
//        6     2  origin net, 8 destination net
//       10     2  attribute: 0
//       12     2  cost: 0
//       14    20  DateTime "DD Mon YY  HH:MM:SS" and a NUL
//       34     *  to name (NUL-ended, at most 36 bytes with the NUL),
//                 from name (the same), subject (at most 72 with the NUL),
//                 the text (NUL-ended)
//
// and after the last message two zero bytes end the packet.
//
// The text's lines each end with CR alone: "AREA:tag" first, the kludge
// lines ^AMSGID, ^ATZUTC and ^ACHRS (^A being byte 1), the body, the tear
// line "--- caldex-ibbs VERSION", the Origin line
// " * Origin: text (zone:net/node)", a SEEN-BY line with the board's and
// the uplink's net/node, and ^APATH with the board's net/node.
#ifndef CALDEX_IBBS_ECHOMAIL_PACKET_H_
#define CALDEX_IBBS_ECHOMAIL_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/local_clock.h"
#include "ibbs/ftn_address.h"

namespace caldex {

constexpr size_t kPacketHeaderSize = 58;
constexpr size_t kPackedMessageFixedSize = 34;
constexpr size_t kPacketDateTimeSize = 20;
constexpr size_t kMaxPacketNameField = 36;  // the to and from names, with the NUL
constexpr size_t kMaxPacketSubject = 72;    // with the NUL
constexpr size_t kMaxPacketPassword = 8;
// The longest text a packet written or read here holds, with its NUL.
constexpr size_t kMaxMessageText = 16 * 1024;
constexpr size_t kMaxPacketSize = kPacketHeaderSize + kPackedMessageFixedSize +
                                  2 * kMaxPacketNameField + kMaxPacketSubject + kMaxMessageText + 2;

struct EchomailMessage {
  FtnAddress origin;       // the board
  FtnAddress destination;  // the uplink
  std::string_view password;
  std::string_view area;
  std::string_view from_name;
  std::string_view to_name;
  std::string_view subject;
  LocalInstant written;
  uint32_t serial = 0;    // the MSGID's serial number
  std::string_view body;  // lines ended by CR
  std::string_view origin_text;
};

// The whole packet; its length, or 0 when it does not fit in `capacity` or
// a name, subject or password is over its field.
size_t BuildEchomailPacket(const EchomailMessage& message, uint8_t* out, size_t capacity);

// "DD Mon YY  HH:MM:SS", 19 characters.
void PutPacketDateTime(const LocalInstant& moment, BoundedText* out);

// A packed message read from a packet.
struct PackedMessage {
  FtnAddress origin;
  FtnAddress destination;
  std::string_view date_time;
  std::string_view to_name;
  std::string_view from_name;
  std::string_view subject;
  std::string_view text;
};

enum class PacketRead {
  kMessage,    // one message read
  kEnd,        // the two zero bytes that end the packet
  kTruncated,  // the packet ends inside a header, a message or before its end
  kCorrupt,    // a field that cannot be: an unknown type, an over-long name
};

// Reads a packet held whole in memory, message by message.
class PacketReader {
 public:
  PacketReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Checks the 58-byte header; fills the origin and destination.
  PacketRead ReadHeader(FtnAddress* origin, FtnAddress* destination, std::string_view* password);
  PacketRead Next(PackedMessage* message);

 private:
  bool TakeString(size_t limit, std::string_view* text);

  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace caldex

#endif  // CALDEX_IBBS_ECHOMAIL_PACKET_H_
