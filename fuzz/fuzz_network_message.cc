// The readers of what the network sends: any bytes as a packet (its
// header, each packed message, each message's text as a last-callers
// body), as a JAM message header with its subfields, as a Squish frame, and
// as the network list file. Nothing is read past the input; every call taken holds no
// control byte, fits its fields and has a time of the normal form; the
// bulletins made from the list keep every line within 79 columns.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "ibbs/echomail_packet.h"
#include "ibbs/jam_base.h"
#include "list/network_bulletin.h"
#include "list/network_call.h"
#include "list/network_list.h"
#include "ibbs/squish_base.h"

namespace {

bool Inside(std::string_view part, const uint8_t* data, size_t size) {
  const auto* begin = reinterpret_cast<const uint8_t*>(part.data());
  return part.empty() || (begin >= data && begin + part.size() <= data + size);
}

template <size_t N>
void CheckText(const caldex::CountedString<N>& text) {
  for (char c : text.view()) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
  }
}

void CheckCall(const caldex::NetworkCall& call) {
  CheckText(call.caller);
  CheckText(call.board);
  CheckText(call.location);
  CheckText(call.system);
  CheckText(call.address);
  FUZZ_CHECK(call.date.size() == 8);
  FUZZ_CHECK(call.time.size() == 6);
  const char half = call.time[5];
  FUZZ_CHECK(half == 'a' || half == 'p');
}

void CheckBulletin(const char* text, size_t size) {
  size_t visible = 0;
  for (size_t i = 0; i < size; ++i) {
    if (text[i] == '\x1b') {
      while (i < size && text[i] != 'm') ++i;
    } else if (text[i] == '\r' || text[i] == '\n') {
      visible = 0;
    } else {
      FUZZ_CHECK(++visible <= 79);
    }
  }
}

caldex::NetworkList list;

void TakeBody(std::string_view text) {
  caldex::NetworkCall call;
  if (caldex::ParseNetworkCallBody(text, &call) != caldex::CallParse::kCall) return;
  CheckCall(call);
  caldex::AddNetworkCall(&list, call, 10);
  FUZZ_CHECK(list.count <= 10);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  list = caldex::NetworkList();
  // As a packet.
  caldex::PacketReader reader(data, size);
  caldex::FtnAddress origin, destination;
  std::string_view password;
  if (reader.ReadHeader(&origin, &destination, &password) == caldex::PacketRead::kMessage) {
    FUZZ_CHECK(password.size() <= caldex::kMaxPacketPassword);
    caldex::PackedMessage message;
    for (int count = 0; count < 1000; ++count) {
      if (reader.Next(&message) != caldex::PacketRead::kMessage) break;
      FUZZ_CHECK(Inside(message.to_name, data, size) && Inside(message.from_name, data, size) &&
                 Inside(message.subject, data, size) && Inside(message.text, data, size));
      FUZZ_CHECK(message.to_name.size() < caldex::kMaxPacketNameField);
      FUZZ_CHECK(message.text.size() < caldex::kMaxMessageText);
      TakeBody(message.text);
    }
  }
  // As a JAM message header.
  caldex::JamMessageHeader header;
  if (caldex::DecodeJamMessageHeader(data, size, &header) == caldex::JamRead::kOk) {
    FUZZ_CHECK(Inside(header.from, data, size) && Inside(header.to, data, size) &&
               Inside(header.subject, data, size));
  }
  // As a Squish frame.
  caldex::SquishMessage frame;
  if (caldex::DecodeSquishFrame(data, size, &frame) == caldex::JamRead::kOk) {
    FUZZ_CHECK(Inside(frame.from, data, size) && Inside(frame.to, data, size) &&
               Inside(frame.subject, data, size));
  }
  // As a body on its own.
  TakeBody(std::string_view(reinterpret_cast<const char*>(data), size));
  // As the network list file, shown and written again.
  caldex::NetworkList read;
  if (caldex::DecodeNetworkList(data, size, &read) == caldex::NetworkListDecode::kRead) {
    FUZZ_CHECK(read.count <= caldex::kMaxKeptCalls);
    static uint8_t encoded[caldex::kMaxNetworkListSize];
    const size_t length = caldex::EncodeNetworkList(read, encoded);
    FUZZ_CHECK(length <= sizeof(encoded));
    static char bulletin[caldex::kNetworkBulletinCapacity];
    CheckBulletin(bulletin, caldex::RenderPlainNetworkBulletin(read, bulletin, sizeof(bulletin)));
    CheckBulletin(bulletin, caldex::RenderAnsiNetworkBulletin(read, bulletin, sizeof(bulletin)));
  }
  static char bulletin[caldex::kNetworkBulletinCapacity];
  CheckBulletin(bulletin, caldex::RenderAnsiNetworkBulletin(list, bulletin, sizeof(bulletin)));
  return 0;
}
