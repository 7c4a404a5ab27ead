#include "ibbs/echomail_packet.h"

#include <cstring>

#include "common/bounded_text.h"
#include "common/program_info.h"

namespace caldex {
namespace {

constexpr std::string_view kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr uint8_t kNoProductCode = 0xFE;

void PutWord(uint8_t* at, unsigned value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

uint16_t WordAt(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

// The product's revision from the package's version, "MAJOR.MINOR...".
void ProductRevision(uint8_t* major, uint8_t* minor) {
  constexpr std::string_view version = kPackageVersion;
  unsigned parts[2] = {0, 0};
  size_t part = 0;
  for (char c : version) {
    if (c == '.') {
      if (++part == 2) break;
    } else if (c >= '0' && c <= '9') {
      parts[part] = (parts[part] * 10 + static_cast<unsigned>(c - '0')) & 0xFF;
    }
  }
  *major = static_cast<uint8_t>(parts[0]);
  *minor = static_cast<uint8_t>(parts[1]);
}

// The text of the message, CR after every line.
void PutMessageText(const EchomailMessage& message, BoundedText* out) {
  out->Put("AREA:").Put(message.area).PutChar('\r');
  out->PutChar('\x01').Put("MSGID: ");
  PutFtnAddress(message.origin, out);
  out->PutChar(' ');
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out->PutChar(kHex[(message.serial >> shift) & 15]);
  out->PutChar('\r');
  const long offset = message.written.utc_offset_seconds;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  out->PutChar('\x01').Put("TZUTC: ");
  if (offset < 0) out->PutChar('-');
  out->PutNumber(static_cast<uint64_t>(minutes / 60), 2)
      .PutNumber(static_cast<uint64_t>(minutes % 60), 2);
  out->PutChar('\r');
  out->PutChar('\x01').Put("CHRS: CP437 2\r");
  out->Put(message.body);
  out->Put("--- caldex-ibbs ").Put(kPackageVersion).PutChar('\r');
  out->Put(" * Origin: ").Put(message.origin_text).Put(" (");
  PutFtnAddress(message.origin, out);
  out->Put(")\r");
  // SEEN-BY holds net/node pairs in order; a point is seen by its boss node.
  FtnAddress first = message.origin;
  FtnAddress second = message.destination;
  if (second.net < first.net || (second.net == first.net && second.node < first.node)) {
    first = message.destination;
    second = message.origin;
  }
  out->Put("SEEN-BY: ");
  PutNetNode(first, out);
  if (second.net != first.net || second.node != first.node) {
    out->PutChar(' ');
    if (second.net == first.net) {
      out->PutNumber(second.node);
    } else {
      PutNetNode(second, out);
    }
  }
  out->PutChar('\r');
  out->PutChar('\x01').Put("PATH: ");
  PutNetNode(message.origin, out);
  out->PutChar('\r');
}

bool PutNulEnded(BoundedText* out, std::string_view text, size_t field) {
  if (text.size() + 1 > field || std::memchr(text.data(), 0, text.size()) != nullptr) return false;
  out->Put(text).PutChar('\0');
  return true;
}

}  // namespace

void PutPacketDateTime(const LocalInstant& moment, BoundedText* out) {
  out->PutNumber(static_cast<uint64_t>(moment.day), 2).PutChar(' ');
  out->Put(kMonthNames[(moment.month >= 1 && moment.month <= 12) ? moment.month - 1 : 0]);
  out->PutChar(' ').PutNumber(static_cast<uint64_t>(moment.year % 100), 2).Put("  ");
  out->PutNumber(static_cast<uint64_t>(moment.hour), 2).PutChar(':');
  out->PutNumber(static_cast<uint64_t>(moment.minute), 2).PutChar(':');
  out->PutNumber(static_cast<uint64_t>(moment.second), 2);
}

size_t BuildEchomailPacket(const EchomailMessage& message, uint8_t* out, size_t capacity) {
  if (capacity < kPacketHeaderSize + kPackedMessageFixedSize ||
      message.password.size() > kMaxPacketPassword) {
    return 0;
  }
  std::memset(out, 0, kPacketHeaderSize + kPackedMessageFixedSize);
  const FtnAddress& from = message.origin;
  const FtnAddress& to = message.destination;
  const LocalInstant& when = message.written;
  PutWord(out + 0, from.node);
  PutWord(out + 2, to.node);
  PutWord(out + 4, static_cast<unsigned>(when.year));
  PutWord(out + 6, static_cast<unsigned>(when.month - 1));
  PutWord(out + 8, static_cast<unsigned>(when.day));
  PutWord(out + 10, static_cast<unsigned>(when.hour));
  PutWord(out + 12, static_cast<unsigned>(when.minute));
  PutWord(out + 14, static_cast<unsigned>(when.second));
  PutWord(out + 18, 2);
  PutWord(out + 20, from.net);
  PutWord(out + 22, to.net);
  out[24] = kNoProductCode;
  ProductRevision(&out[25], &out[43]);
  std::memcpy(out + 26, message.password.data(), message.password.size());
  PutWord(out + 34, from.zone);
  PutWord(out + 36, to.zone);
  PutWord(out + 40, 0x0100);
  PutWord(out + 44, 0x0001);
  PutWord(out + 46, from.zone);
  PutWord(out + 48, to.zone);
  PutWord(out + 50, from.point);
  PutWord(out + 52, to.point);

  uint8_t* packed = out + kPacketHeaderSize;
  PutWord(packed + 0, 2);
  PutWord(packed + 2, from.node);
  PutWord(packed + 4, to.node);
  PutWord(packed + 6, from.net);
  PutWord(packed + 8, to.net);
  FixedText<kPacketDateTimeSize> date_time;
  PutPacketDateTime(when, &date_time);
  std::memcpy(packed + 14, date_time.view().data(), date_time.size());

  BoundedText rest(reinterpret_cast<char*>(packed + kPackedMessageFixedSize),
                   capacity - kPacketHeaderSize - kPackedMessageFixedSize);
  if (!PutNulEnded(&rest, message.to_name, kMaxPacketNameField) ||
      !PutNulEnded(&rest, message.from_name, kMaxPacketNameField) ||
      !PutNulEnded(&rest, message.subject, kMaxPacketSubject)) {
    return 0;
  }
  const size_t text_start = rest.size();
  PutMessageText(message, &rest);
  if (rest.size() - text_start + 1 > kMaxMessageText) return 0;
  rest.PutChar('\0').PutChar('\0').PutChar('\0');
  if (rest.overflowed()) return 0;
  return kPacketHeaderSize + kPackedMessageFixedSize + rest.size();
}

PacketRead PacketReader::ReadHeader(FtnAddress* origin, FtnAddress* destination,
                                    std::string_view* password) {
  if (size_ < kPacketHeaderSize) return PacketRead::kTruncated;
  const uint8_t* h = data_;
  if (WordAt(h + 18) != 2) return PacketRead::kCorrupt;
  const bool two_plus = WordAt(h + 44) == 0x0001 && WordAt(h + 40) == 0x0100;
  origin->node = WordAt(h + 0);
  destination->node = WordAt(h + 2);
  origin->net = WordAt(h + 20);
  destination->net = WordAt(h + 22);
  origin->zone = two_plus ? WordAt(h + 46) : WordAt(h + 34);
  destination->zone = two_plus ? WordAt(h + 48) : WordAt(h + 36);
  origin->point = two_plus ? WordAt(h + 50) : 0;
  destination->point = two_plus ? WordAt(h + 52) : 0;
  size_t length = 0;
  while (length < kMaxPacketPassword && h[26 + length] != 0) ++length;
  *password = std::string_view(reinterpret_cast<const char*>(h + 26), length);
  at_ = kPacketHeaderSize;
  return PacketRead::kMessage;
}

bool PacketReader::TakeString(size_t limit, std::string_view* text) {
  const size_t left = size_ - at_;
  const size_t span = left < limit ? left : limit;
  const void* nul = std::memchr(data_ + at_, 0, span);
  if (nul == nullptr) return false;
  const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data_ + at_));
  *text = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
  at_ += length + 1;
  return true;
}

PacketRead PacketReader::Next(PackedMessage* message) {
  if (at_ < kPacketHeaderSize) return PacketRead::kCorrupt;
  if (size_ - at_ < 2) return PacketRead::kTruncated;
  const uint8_t* m = data_ + at_;
  const uint16_t type = WordAt(m);
  if (type == 0) return PacketRead::kEnd;
  if (type != 2) return PacketRead::kCorrupt;
  if (size_ - at_ < kPackedMessageFixedSize) return PacketRead::kTruncated;
  message->origin.node = WordAt(m + 2);
  message->destination.node = WordAt(m + 4);
  message->origin.net = WordAt(m + 6);
  message->destination.net = WordAt(m + 8);
  const void* nul = std::memchr(m + 14, 0, kPacketDateTimeSize);
  const size_t date_length = nul == nullptr
                                 ? kPacketDateTimeSize
                                 : static_cast<size_t>(static_cast<const uint8_t*>(nul) - (m + 14));
  message->date_time = std::string_view(reinterpret_cast<const char*>(m + 14), date_length);
  at_ += kPackedMessageFixedSize;
  const size_t before = at_;
  const auto read_field = [&](size_t limit, std::string_view* text) {
    if (TakeString(limit, text)) return PacketRead::kMessage;
    // No NUL within the field: cut short when the packet ends first.
    return size_ - at_ < limit ? PacketRead::kTruncated : PacketRead::kCorrupt;
  };
  PacketRead read = read_field(kMaxPacketNameField, &message->to_name);
  if (read == PacketRead::kMessage) read = read_field(kMaxPacketNameField, &message->from_name);
  if (read == PacketRead::kMessage) read = read_field(kMaxPacketSubject, &message->subject);
  if (read == PacketRead::kMessage) read = read_field(kMaxMessageText, &message->text);
  if (read != PacketRead::kMessage) at_ = before;
  return read;
}

}  // namespace caldex
