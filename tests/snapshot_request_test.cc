// CALDEX.COM's request and the host's reply: what a request must hold, what
// is refused and why, a request seen while it is being written, the order
// of a node's requests, and the reply that CALDEX.COM reads back.
#include "watcher/snapshot_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace caldex {
namespace {

const std::string kDrop = "1\r\nJOHN DOE\r\nSECRET\r\n20\r\n";

// A request as CALDEX.COM writes it, with one line replaced where asked.
std::string Request(const std::string& sequence = "5A00D503",
                    const std::string& time = "2026-12-24 21:32:51.10",
                    const std::string& directory = "C:\\TRIBBS",
                    const std::string& argument = "CALDEX\\NODE1.CFG",
                    const std::string& drop = kDrop) {
  return "CALDEX REQUEST 1\r\nSEQUENCE " + sequence + "\r\nTIME " + time + "\r\nDIRECTORY " +
         directory + "\r\nARGUMENT " + argument + "\r\nDROP " + std::to_string(drop.size()) +
         "\r\n" + drop + "END\r\n";
}

SnapshotParse Parse(const std::string& bytes, SnapshotRequest* request) {
  return ParseSnapshotRequest(bytes.data(), bytes.size(), request);
}

TEST(SnapshotRequestTest, ACompleteRequestGivesEveryPartOfTheSnapshot) {
  static SnapshotRequest request;
  const std::string drop = std::string("1\r\nAN\x80N\r\n\x1a\0binary", 16);
  ASSERT_EQ(
      Parse(Request("0000FFfe", "1980-01-01 00:00:00.00", "C:\\", "NODE1.CFG", drop), &request)
          .verdict,
      SnapshotVerdict::kComplete);
  EXPECT_EQ(request.sequence, 0xFFFEu);
  EXPECT_EQ(request.time.year, 1980);
  EXPECT_EQ(request.directory_view(), "C:\\");
  EXPECT_EQ(request.argument_view(), "NODE1.CFG");
  EXPECT_EQ(request.argument[request.argument_length], '\0');
  EXPECT_EQ(request.drop_view(), drop);  // the drop file's bytes as they were
  EXPECT_EQ(SnapshotLogoffTime(request).view(), "00:00");

  ASSERT_EQ(Parse(Request(), &request).verdict, SnapshotVerdict::kComplete);
  EXPECT_EQ(request.sequence, 0x5A00D503u);
  EXPECT_EQ(request.time.month, 12);
  EXPECT_EQ(request.time.day, 24);
  EXPECT_EQ(request.time.second, 51);
  EXPECT_EQ(request.time.hundredths, 10);
  EXPECT_EQ(SnapshotLogoffTime(request).view(), "21:32");
  EXPECT_EQ(request.drop_view(), kDrop);
}

// A file seen while CALDEX.COM writes it: every cut before its end is to be
// read again, never refused, and a cut of a faulty request is refused as
// soon as the fault shows.
TEST(SnapshotRequestTest, EveryPrefixOfARequestIsIncomplete) {
  static SnapshotRequest request;
  const std::string whole = Request();
  for (size_t length = 0; length < whole.size(); ++length) {
    EXPECT_EQ(Parse(whole.substr(0, length), &request).verdict, SnapshotVerdict::kIncomplete)
        << length;
  }
  const std::string faulty = Request("5A00D50G");
  const size_t fault_at = faulty.find('G');
  EXPECT_EQ(Parse(faulty.substr(0, fault_at + 1), &request).verdict, SnapshotVerdict::kIncomplete);
  EXPECT_EQ(Parse(faulty.substr(0, fault_at + 3), &request).verdict, SnapshotVerdict::kMalformed);
}

TEST(SnapshotRequestTest, AFaultyRequestIsRefusedWithItsReason) {
  struct Case {
    std::string bytes;
    std::string reason;
  };
  const std::string whole = Request();
  const std::vector<Case> cases = {
      {"ECHO C:\\TRIBBS\\CALDEX\\NODE1.CFG\r\n", "is not a CALDEX REQUEST"},
      {"C:\\TRIBBS", "is not a CALDEX REQUEST"},
      {std::string("\0\0\0\0", 4), "is not a CALDEX REQUEST"},
      {"CALDEX REQUEST 2\r\n", "is of another version than CALDEX REQUEST 1"},
      {"CALDEX REQUEST 1\nSEQUENCE 00000001\r\n", "is not a CALDEX REQUEST"},
      {Request("1234567"), "has no SEQUENCE of 8 hexadecimal digits"},
      {Request("123456789"), "has no SEQUENCE of 8 hexadecimal digits"},
      {Request("-1234567"), "has no SEQUENCE of 8 hexadecimal digits"},
      {Request("5A00D503", "2026-13-24 21:32:51.10"), "has no TIME of a DOS date and time"},
      {Request("5A00D503", "2026-12-24 24:00:00.00"), "has no TIME of a DOS date and time"},
      {Request("5A00D503", "1979-12-31 23:59:59.99"), "has no TIME of a DOS date and time"},
      {Request("5A00D503", "2026-12-24 21:32:51"), "has no TIME of a DOS date and time"},
      {Request("5A00D503", "2026-12-24T21:32:51.10"), "has no TIME of a DOS date and time"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "TRIBBS"), "has no DIRECTORY of a DOS drive"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "/srv/bbs"),
       "has no DIRECTORY of a DOS drive"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\" + std::string(65, 'A')),
       "has no DIRECTORY of a DOS drive"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\A\x1b[2J"),
       "has no DIRECTORY of a DOS drive"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", ""), "has no ARGUMENT of one word"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", "A.CFG B"),
       "has no ARGUMENT of one word"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", "A\x07.CFG"),
       "has no ARGUMENT of one word"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", std::string(127, 'A')),
       "has no ARGUMENT of one word"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", std::string(150, 'A')),
       "has no ARGUMENT of one word"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", std::string(200, 'A')),
       "has no ARGUMENT of one word"},
      {whole.substr(0, whole.find("ARGUMENT")) + "DROP 0\r\nEND\r\n",
       "has no ARGUMENT of one word"},
      {whole.substr(0, whole.find("DROP")) + "DROP 4097\r\n", "has no DROP byte count up to 4096"},
      {whole.substr(0, whole.find("DROP")) + "DROP 00001\r\n", "has no DROP byte count up to 4096"},
      {whole.substr(0, whole.find("DROP")) + "DROP x\r\n", "has no DROP byte count up to 4096"},
      {whole.substr(0, whole.find("DROP")) + "DROP 08\r\n1\r\nANN\r\nEND\r\n",
       "has no DROP byte count up to 4096"},
      // The count says fewer bytes than there are: what follows is no END.
      {whole.substr(0, whole.find("DROP")) + "DROP 2\r\n" + kDrop + "END\r\n",
       "does not end in an END line after its DROP bytes"},
      {whole.substr(0, whole.size() - 5) + "FIN\r\n",
       "does not end in an END line after its DROP bytes"},
      {whole + "X", "has bytes after its END line"},
      // CALDEX.COM could not read TRIBBS.SYS and sent the call without it.
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", "A.CFG", ""),
       "holds no TRIBBS.SYS: CALDEX.COM could not read the node's"},
      {whole + whole, "has bytes after its END line"},
      {Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", "A.CFG", std::string(4096, 'x')) +
           std::string(4000, 'x'),
       "is longer than 8192 bytes"},
  };
  static SnapshotRequest request;
  for (const Case& c : cases) {
    const SnapshotParse parse = Parse(c.bytes, &request);
    EXPECT_EQ(parse.verdict, SnapshotVerdict::kMalformed) << c.bytes;
    EXPECT_EQ(parse.reason, c.reason) << c.bytes;
  }
  // The largest drop file fits.
  EXPECT_EQ(Parse(Request("5A00D503", "2026-12-24 21:32:51.10", "C:\\", std::string(126, 'A'),
                          std::string(4096, 'x')),
                  &request)
                .verdict,
            SnapshotVerdict::kComplete);
}

// Names are reused once a request is gone and the clock may be set back:
// the sequence decides, the time only between equal sequences.
TEST(SnapshotRequestTest, ANodesRequestsRunInTheOrderTheyWereMade) {
  struct Made {
    std::string sequence;
    std::string time;
  };
  const std::vector<Made> made = {
      {"5A00D503", "2026-12-24 21:32:51.10"},
      {"5A00D504", "2026-12-24 20:32:51.10"},  // the clock set back an hour
      {"5A00D505", "2026-12-24 20:32:51.11"},
      {"5A00D505", "2026-12-24 20:32:51.12"},  // a tie broken by hundredths
      {"5A00D505", "2026-12-25 00:00:00.00"},
      {"5A00D505", "2027-01-01 00:00:00.00"},
      {"FFFFFFFF", "1980-01-01 00:00:00.00"},
  };
  std::vector<SnapshotRequest> requests(made.size());
  for (size_t i = 0; i < made.size(); ++i) {
    ASSERT_EQ(Parse(Request(made[i].sequence, made[i].time), &requests[i]).verdict,
              SnapshotVerdict::kComplete);
  }
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_FALSE(RunsBefore(requests[i], requests[i])) << i;
    for (size_t j = i + 1; j < made.size(); ++j) {
      EXPECT_TRUE(RunsBefore(requests[i], requests[j])) << i << " " << j;
      EXPECT_FALSE(RunsBefore(requests[j], requests[i])) << i << " " << j;
    }
  }
}

TEST(SnapshotRequestTest, RequestNamesAndTheirReplyNames) {
  char reply[13];
  for (const char* name : {"CDX00001.REQ", "cdx99999.req", "Cdx12345.Req"}) {
    EXPECT_TRUE(IsSnapshotRequestName(name)) << name;
    ASSERT_TRUE(SnapshotReplyName(name, reply, sizeof(reply))) << name;
    EXPECT_EQ(std::string(reply), "CDX" + std::string(name).substr(3, 5) + ".RPY");
  }
  for (const char* name : {"CDX0001.REQ", "CDX000001.REQ", "CDX0000A.REQ", "CDX00001.RPY",
                           "CDX00001.REQ.BAK", "CALDEX.RUN", "CALDEX.SEQ", ""}) {
    EXPECT_FALSE(IsSnapshotRequestName(name)) << name;
    EXPECT_FALSE(SnapshotReplyName(name, reply, sizeof(reply))) << name;
  }
  EXPECT_FALSE(SnapshotReplyName("CDX00001.REQ", reply, 12));
}

// What CALDEX.COM checks before it shows a reply: the head, the sequence,
// a LENGTH that matches the text, and the END line.
void ExpectReply(const std::string& reply, const std::string& sequence, const std::string& text) {
  const std::string head = "CALDEX REPLY 1\r\nSEQUENCE " + sequence + "\r\nLENGTH " +
                           std::to_string(text.size()) + "\r\n";
  EXPECT_EQ(reply, head + text + "END\r\n");
  EXPECT_LE(reply.size(), kMaxSnapshotReplyBytes);
}

TEST(SnapshotRequestTest, TheReplyHoldsTheRunsLinesAsDosShowsThem) {
  static char out[kMaxSnapshotReplyBytes];
  const auto reply = [](uint32_t sequence, const std::string& run_output) {
    return std::string(out, FormatSnapshotReply(sequence, run_output, out, sizeof(out)));
  };
  const std::string banner =
      "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS";
  ExpectReply(reply(0x5A00D503, banner + "\n\nDuplicate User, Aborting...\n"), "5A00D503",
              banner + "\r\n\r\nDuplicate User, Aborting...\r\n");
  ExpectReply(reply(1, ""), "00000001", "");
  // Line ends of either kind, a last line without one, control bytes gone.
  ExpectReply(reply(0xABCDEF01, "A\r\nB\x1b\x07\x7f\tC\nlast"), "ABCDEF01", "A\r\nBC\r\nlast\r\n");
  // Too much output: whole lines only, as many as fit.
  const std::string line(99, 'x');
  std::string many;
  for (int i = 0; i < 60; ++i) many += line + "\n";
  const std::string long_reply = reply(7, many);
  const size_t kept = (kMaxSnapshotReplyBytes - 53) / 101;
  std::string expected;
  for (size_t i = 0; i < kept; ++i) expected += line + "\r\n";
  ExpectReply(long_reply, "00000007", expected);
  EXPECT_EQ(FormatSnapshotReply(1, "x", out, kMaxSnapshotReplyBytes - 1), 0u);
}

}  // namespace
}  // namespace caldex
