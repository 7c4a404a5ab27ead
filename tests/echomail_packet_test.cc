// The packet caldex-ibbs writes, byte by byte, and the reader of packets
// that the fuzz target drives.
#include "ibbs/echomail_packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bounded_text.h"
#include "list/network_call.h"

namespace caldex {
namespace {

std::string Bytes(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

EchomailMessage SampleMessage(std::string_view body) {
  EchomailMessage message;
  ParseFtnAddress("21:3/110", &message.origin);
  ParseFtnAddress("21:1/100", &message.destination);
  message.password = "PW";
  message.area = "FSX_DAT";
  message.from_name = kNetworkFromName;
  message.to_name = kNetworkToName;
  message.subject = kNetworkSubject;
  message.written = {2026, 3, 7, 19, 4, 9, -5 * 3600};
  message.serial = 0x69abcdefu;
  message.body = body;
  message.origin_text = "Alpha Board";
  return message;
}

TEST(EchomailPacket, IsTheType2PlusPacketWithTheMessageAndItsControlLines) {
  const std::string body = ">>> BEGIN\r...\r>>> END\r";
  static uint8_t out[kMaxPacketSize];
  const size_t size = BuildEchomailPacket(SampleMessage(body), out, sizeof(out));
  ASSERT_GT(size, 0u);

  // The FSC-0048 header: nodes, the date (month counted from 0), type 2,
  // nets, product code 0xFE with the revision, the password, the zones
  // (twice), the capability word and its byte-swapped copy, the points.
  const uint8_t major = static_cast<uint8_t>(std::stoi(CALDEX_VERSION));
  const std::string version = CALDEX_VERSION;
  const uint8_t minor = static_cast<uint8_t>(std::stoi(version.substr(version.find('.') + 1)));
  const std::vector<uint8_t> header = {
      110, 0, 100, 0,             // origin node, destination node
      0xEA, 0x07, 2, 0, 7, 0,     // 2026, March (2), the 7th
      19, 0, 4, 0, 9, 0,          // 19:04:09
      0, 0, 2, 0,                 // baud, packet type 2
      3, 0, 1, 0,                 // origin net, destination net
      0xFE, major,                // product code low, revision major
      'P', 'W', 0, 0, 0, 0, 0, 0,  // password
      21, 0, 21, 0,               // zones
      0, 0,                       // auxiliary net
      0x00, 0x01,                 // capability word, validation copy
      0, minor,                   // product code high, revision minor
      0x01, 0x00,                 // capability word
      21, 0, 21, 0,               // zones
      0, 0, 0, 0,                 // points
      0, 0, 0, 0,                 // product data
  };
  ASSERT_EQ(header.size(), kPacketHeaderSize);
  EXPECT_EQ(Bytes(out, kPacketHeaderSize), Bytes(header.data(), header.size()));

  const std::vector<uint8_t> fixed = {2, 0, 110, 0, 100, 0, 3, 0, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(out + kPacketHeaderSize, fixed.size()), Bytes(fixed.data(), fixed.size()));
  const std::string rest = Bytes(out + kPacketHeaderSize + fixed.size(),
                                 size - kPacketHeaderSize - fixed.size());
  const std::string expected =
      std::string("07 Mar 26  19:04:09\0", 20) + std::string("All\0", 4) +
      std::string("ibbslastcall\0", 13) + std::string("ibbslastcall-data\0", 18) +
      "AREA:FSX_DAT\r"
      "\x01MSGID: 21:3/110 69abcdef\r"
      "\x01TZUTC: -0500\r"
      "\x01" "CHRS: CP437 2\r" +
      body + "--- caldex-ibbs " CALDEX_VERSION "\r" +
      " * Origin: Alpha Board (21:3/110)\r"
      "SEEN-BY: 1/100 3/110\r"
      "\x01PATH: 3/110\r" +
      std::string("\0\0\0", 3);
  EXPECT_EQ(rest, expected);
}

TEST(EchomailPacket, ControlLinesForOtherZonesAndOffsets) {
  struct Case {
    const char* origin;
    const char* uplink;
    long offset;
    const char* tzutc;
    const char* seen_by;
  } cases[] = {
      {"21:1/101", "21:1/100", 0, "0000", "SEEN-BY: 1/100 101\r"},
      {"21:1/100", "21:1/100", 3600 + 1800, "0130", "SEEN-BY: 1/100\r"},
      {"21:4/2.7", "21:1/100", -(9 * 3600 + 30 * 60), "-0930", "SEEN-BY: 1/100 4/2\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    EchomailMessage message = SampleMessage("x\r");
    ASSERT_TRUE(ParseFtnAddress(c.origin, &message.origin));
    ASSERT_TRUE(ParseFtnAddress(c.uplink, &message.destination));
    message.written.utc_offset_seconds = c.offset;
    static uint8_t out[kMaxPacketSize];
    const size_t size = BuildEchomailPacket(message, out, sizeof(out));
    const std::string text = Bytes(out, size);
    EXPECT_NE(text.find(std::string("\x01TZUTC: ") + c.tzutc + "\r"), std::string::npos);
    EXPECT_NE(text.find(c.seen_by), std::string::npos) << text;
  }
}

TEST(EchomailPacket, RefusesWhatDoesNotFitItsFields) {
  static uint8_t out[kMaxPacketSize];
  EchomailMessage message = SampleMessage("x\r");
  message.password = "NINECHARS";
  EXPECT_EQ(BuildEchomailPacket(message, out, sizeof(out)), 0u);
  message = SampleMessage("x\r");
  const std::string long_name(36, 'n');
  message.from_name = long_name;
  EXPECT_EQ(BuildEchomailPacket(message, out, sizeof(out)), 0u);
  const std::string huge(kMaxMessageText, 'x');
  message = SampleMessage(huge);
  EXPECT_EQ(BuildEchomailPacket(message, out, sizeof(out)), 0u);
  message = SampleMessage("x\r");
  EXPECT_EQ(BuildEchomailPacket(message, out, 100), 0u);
}

TEST(PacketReader, ReadsBackWhatWasWrittenAndTellsCutAndCorruptPackets) {
  static uint8_t out[kMaxPacketSize];
  const size_t size = BuildEchomailPacket(SampleMessage(">>> BEGIN\r"), out, sizeof(out));
  {
    PacketReader reader(out, size);
    FtnAddress origin, destination;
    std::string_view password;
    ASSERT_EQ(reader.ReadHeader(&origin, &destination, &password), PacketRead::kMessage);
    EXPECT_EQ(origin, (FtnAddress{21, 3, 110, 0}));
    EXPECT_EQ(destination, (FtnAddress{21, 1, 100, 0}));
    EXPECT_EQ(password, "PW");
    PackedMessage message;
    ASSERT_EQ(reader.Next(&message), PacketRead::kMessage);
    EXPECT_EQ(message.from_name, "ibbslastcall");
    EXPECT_EQ(message.to_name, "All");
    EXPECT_EQ(message.subject, "ibbslastcall-data");
    EXPECT_EQ(message.date_time, "07 Mar 26  19:04:09");
    EXPECT_EQ(message.text.substr(0, 13), "AREA:FSX_DAT\r");
    EXPECT_EQ(reader.Next(&message), PacketRead::kEnd);
  }
  // Cut anywhere, the packet reads as cut short, never past its end.
  for (size_t cut = 0; cut + 2 < size; ++cut) {
    PacketReader reader(out, cut);
    FtnAddress origin, destination;
    std::string_view password;
    PacketRead read = reader.ReadHeader(&origin, &destination, &password);
    PackedMessage message;
    if (read == PacketRead::kMessage) read = reader.Next(&message);
    if (read == PacketRead::kMessage) read = reader.Next(&message);
    EXPECT_EQ(read, PacketRead::kTruncated) << "cut at " << cut;
  }
  // An unknown packet type, an unknown message type, a name without its NUL.
  {
    std::vector<uint8_t> bad(out, out + size);
    bad[18] = 3;
    PacketReader reader(bad.data(), bad.size());
    FtnAddress origin, destination;
    std::string_view password;
    EXPECT_EQ(reader.ReadHeader(&origin, &destination, &password), PacketRead::kCorrupt);
  }
  {
    std::vector<uint8_t> bad(out, out + size);
    bad[kPacketHeaderSize] = 7;
    PacketReader reader(bad.data(), bad.size());
    FtnAddress origin, destination;
    std::string_view password;
    ASSERT_EQ(reader.ReadHeader(&origin, &destination, &password), PacketRead::kMessage);
    PackedMessage message;
    EXPECT_EQ(reader.Next(&message), PacketRead::kCorrupt);
  }
  {
    std::vector<uint8_t> bad(out, out + size);
    for (size_t i = 0; i < 40; ++i) bad[kPacketHeaderSize + kPackedMessageFixedSize + i] = 'x';
    PacketReader reader(bad.data(), bad.size());
    FtnAddress origin, destination;
    std::string_view password;
    ASSERT_EQ(reader.ReadHeader(&origin, &destination, &password), PacketRead::kMessage);
    PackedMessage message;
    EXPECT_EQ(reader.Next(&message), PacketRead::kCorrupt);
  }
}

TEST(FtnAddress, ReadsZoneNetNodeAndPointAndRefusesTheRest) {
  FtnAddress address;
  ASSERT_TRUE(ParseFtnAddress("21:1/100", &address));
  EXPECT_EQ(address, (FtnAddress{21, 1, 100, 0}));
  ASSERT_TRUE(ParseFtnAddress("2:5020/1042.7", &address));
  EXPECT_EQ(address, (FtnAddress{2, 5020, 1042, 7}));
  for (const char* bad : {"", "21", "21:1", "21:1/", "0:1/1", "21:0/1", "21:1/1.", "21:1/1 ",
                          "21:1/70000", "a:1/1", "21:1/1@fsxnet"}) {
    EXPECT_FALSE(ParseFtnAddress(bad, &address)) << bad;
  }
  FixedText<32> text;
  PutFtnAddress(FtnAddress{2, 5020, 1042, 7}, &text);
  EXPECT_EQ(text.view(), "2:5020/1042.7");
}

}  // namespace
}  // namespace caldex
