// The body of an InterBBS last-callers message, the network list that holds
// the calls, and the bulletins shown from it.
#include "list/network_call.h"

#include <gtest/gtest.h>

#include <string>

#include "common/bounded_text.h"
#include "list/network_bulletin.h"
#include "list/network_list.h"
#include "list/rot47.h"

namespace caldex {
namespace {

std::string Coded(const std::string& plain) {
  std::string coded = plain;
  for (char& c : coded) c = Rot47(c);
  return coded;
}

NetworkCall Call(const std::string& caller, const std::string& date, const std::string& time,
                 const std::string& board = "Alpha Board") {
  NetworkCall call;
  call.caller.Assign(caller);
  call.board.Assign(board);
  call.date.Assign(date);
  call.time.Assign(time);
  call.location.Assign("Springfield, IL");
  call.system.Assign("alpha");
  call.address.Assign("alpha.example.net:2323");
  return call;
}

// A body as another board's sender may write it: the fields given plainly
// here are coded, and each line ends with `end`.
std::string Body(const std::vector<std::string>& fields, const std::string& end,
                 const std::string& begin = ">>> BEGIN", const std::string& finish = ">>> END") {
  std::string body = "Some text first" + end + begin + end;
  for (const std::string& field : fields) body += Coded(field) + end;
  return body + finish + end + "--- tear" + end;
}

const std::vector<std::string> kFields = {"Jane Doe", "Alpha Board", "03/07/26", "07:04p",
                                          "Springfield, IL", "alpha", "alpha.example.net:2323"};

TEST(Rot47, CodesThePrintableBytesAndLeavesTheRest) {
  EXPECT_EQ(Coded("Jane Doe"), "y2?6 s@6");
  EXPECT_EQ(Coded("07:04p"), "_fi_cA");
  EXPECT_EQ(Coded(Coded("!~ az\x80\x1f")), "!~ az\x80\x1f");
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    if (c >= 33 && c <= 126) {
      EXPECT_EQ(static_cast<unsigned char>(Rot47(byte)), 33 + (c + 14) % 94);
    } else {
      EXPECT_EQ(Rot47(byte), byte);
    }
  }
}

TEST(NetworkCallBody, IsTheBlockOfSevenCodedLinesEndedByCr) {
  FixedText<512> body;
  PutNetworkCallBody(Call("Jane Doe", "03/07/26", "07:04p"), &body);
  EXPECT_EQ(body.view(),
            ">>> BEGIN\ry2?6 s@6\rp=A92 q@2C5\r_b^_f^ae\r_fi_cA\r$AC:?87:6=5[ x{\r2=A92\r"
            "2=A92]6I2>A=6]?6Eiabab\r>>> END\r");
  NetworkCall read;
  ASSERT_EQ(ParseNetworkCallBody(body.view(), &read), CallParse::kCall);
  EXPECT_EQ(read, Call("Jane Doe", "03/07/26", "07:04p"));
}

TEST(NetworkCallBody, ReadsTheFormsOtherBoardsWrite) {
  struct Case {
    const char* what;
    std::string body;
    const char* time;
  } cases[] = {
      {"CR", Body(kFields, "\r"), "07:04p"},
      {"CR LF", Body(kFields, "\r\n"), "07:04p"},
      {"LF", Body(kFields, "\n"), "07:04p"},
      {"markers in other case and blanks", Body(kFields, "\r", "  >>>  begin ", ">>>End  "),
       "07:04p"},
      {"24-hour time",
       Body({"Jane Doe", "Alpha Board", "03/07/26", "19:04", "Springfield, IL", "alpha", "a"}, "\r"),
       "07:04p"},
      {"midnight on a 24-hour clock",
       Body({"Jane Doe", "Alpha Board", "03/07/26", "00:15", "Springfield, IL", "alpha", "a"}, "\r"),
       "12:15a"},
      {"upper-case AM",
       Body({"Jane Doe", "Alpha Board", "03/07/26", "12:30AM", "Springfield, IL", "alpha", "a"},
            "\r"),
       "12:30a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkCall call;
    ASSERT_EQ(ParseNetworkCallBody(c.body, &call), CallParse::kCall);
    EXPECT_EQ(call.caller.view(), "Jane Doe");
    EXPECT_EQ(call.date.view(), "03/07/26");
    EXPECT_EQ(call.time.view(), c.time);
  }
}

TEST(NetworkCallBody, RefusesWhatItCannotShowRightly) {
  const std::string long_name(41, 'x');
  struct Case {
    const char* what;
    std::string body;
    CallParse result;
  } cases[] = {
      {"no block", "just text\r", CallParse::kNoBlock},
      {"six fields",
       Body({"Jane Doe", "Alpha Board", "03/07/26", "07:04p", "Springfield", "alpha"}, "\r"),
       CallParse::kNoBlock},
      {"no end", ">>> BEGIN\r" + Coded("a") + "\r", CallParse::kNoBlock},
      {"a DD/MM/YY date past the 12th",
       Body({"Jane Doe", "Alpha Board", "25/12/26", "07:04p", "x", "y", "z"}, "\r\n"),
       CallParse::kBadDate},
      {"a four-digit year",
       Body({"Jane Doe", "Alpha Board", "03/07/2026", "07:04p", "x", "y", "z"}, "\r"),
       CallParse::kBadDate},
      {"February 30th", Body({"Jane Doe", "B", "02/30/26", "07:04p", "x", "y", "z"}, "\r"),
       CallParse::kBadDate},
      {"13 o'clock pm", Body({"Jane Doe", "B", "03/07/26", "13:04p", "x", "y", "z"}, "\r"),
       CallParse::kBadTime},
      {"25 o'clock", Body({"Jane Doe", "B", "03/07/26", "25:04", "x", "y", "z"}, "\r"),
       CallParse::kBadTime},
      {"a caller over the column",
       Body({long_name, "B", "03/07/26", "07:04p", "x", "y", "z"}, "\r"),
       CallParse::kFieldTooLong},
      {"a byte below 32",
       ">>> BEGIN\r" + Coded("Jane") + "\x1b[2J\r" + Coded("B") + "\r" + Coded("03/07/26") + "\r" +
           Coded("07:04p") + "\rx\ry\rz\r>>> END\r",
       CallParse::kControlByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NetworkCall call;
    EXPECT_EQ(ParseNetworkCallBody(c.body, &call), c.result);
  }
}

TEST(NetworkList, KeepsTheNewestInTimeOrderAndEachCallOnce) {
  NetworkList list;
  EXPECT_EQ(AddNetworkCall(&list, Call("B", "03/07/26", "07:04p"), 3), Holding::kAdded);
  EXPECT_EQ(AddNetworkCall(&list, Call("A", "03/07/26", "09:00a"), 3), Holding::kAdded);
  EXPECT_EQ(AddNetworkCall(&list, Call("C", "12/31/25", "11:59p"), 3), Holding::kAdded);
  // The same caller, board, date and time, in any letter case, is held.
  EXPECT_EQ(AddNetworkCall(&list, Call("b", "03/07/26", "07:04p", "ALPHA BOARD"), 3),
            Holding::kHeld);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.calls[0].caller.view(), "C");
  EXPECT_EQ(list.calls[1].caller.view(), "A");
  EXPECT_EQ(list.calls[2].caller.view(), "B");
  // Full: an older call stays out, a newer one pushes the oldest out.
  EXPECT_EQ(AddNetworkCall(&list, Call("D", "01/01/99", "01:00a"), 3), Holding::kOlderThanKept);
  EXPECT_EQ(AddNetworkCall(&list, Call("E", "03/08/26", "12:00a"), 3), Holding::kAdded);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.calls[0].caller.view(), "A");
  EXPECT_EQ(list.calls[2].caller.view(), "E");

  // The file keeps every field and the pointer.
  list.base_identity = 0x11223344;
  list.last_read = 99;
  static uint8_t bytes[kMaxNetworkListSize];
  const size_t size = EncodeNetworkList(list, bytes);
  EXPECT_EQ(size, kNetworkListHeaderSize + 3 * kNetworkCallSize);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 16),
            std::string("CXNL\x01\x03\x00\x00\x44\x33\x22\x11\x63\x00\x00\x00", 16));
  NetworkList read;
  ASSERT_EQ(DecodeNetworkList(bytes, size, &read), NetworkListDecode::kRead);
  EXPECT_EQ(read.count, 3u);
  EXPECT_EQ(read.last_read, 99u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(read.calls[i], list.calls[i]);
  // A cut last call is left out; another file is no list.
  ASSERT_EQ(DecodeNetworkList(bytes, size - 1, &read), NetworkListDecode::kRead);
  EXPECT_EQ(read.count, 2u);
  EXPECT_EQ(DecodeNetworkList(reinterpret_cast<const uint8_t*>("CALDEX..........."), 17, &read),
            NetworkListDecode::kNotAList);
}

TEST(NetworkBulletins, FitIn79ColumnsAndCleanTheNetworksText) {
  NetworkList list;
  AddNetworkCall(&list, Call("Jane Doe", "03/07/26", "07:04p"), 10);
  AddNetworkCall(&list,
                 Call("A caller whose name is far too long", "03/07/26", "08:00p",
                      "@CLS@\x1b[2JBoard with a long name"),
                 10);
  static char out[kNetworkBulletinCapacity];
  const std::string plain(out, RenderPlainNetworkBulletin(list, out, sizeof(out)));
  EXPECT_EQ(plain.substr(0, 16), "@MOREOFF@@CLS@\r\n");
  EXPECT_NE(plain.find("  InterBBS Last Callers\r\n"), std::string::npos);
  EXPECT_NE(plain.find(" JANE DOE             ALPHA BOARD            03/07/26 07:04p SPRINGFIELD, IL  "
                       "\r\n"),
            std::string::npos);
  EXPECT_NE(plain.find(" A CALLER WHOSE NAME   CLS [2JBOARD WITH A "), std::string::npos) << plain;
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
  EXPECT_EQ(plain.substr(plain.size() - 14), "@MOREON@@MORE@");
  static char ansi_out[kNetworkBulletinCapacity];
  const std::string ansi(ansi_out, RenderAnsiNetworkBulletin(list, ansi_out, sizeof(ansi_out)));
  for (const std::string& text : {plain, ansi}) {
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos;
         start = end + 2, end = text.find("\r\n", start)) {
      // Visible columns: the line without its colour sequences.
      std::string line = text.substr(start, end - start);
      size_t visible = 0;
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
          while (i < line.size() && line[i] != 'm') ++i;
        } else {
          ++visible;
        }
      }
      EXPECT_LE(visible, 79u) << line;
    }
  }
  EXPECT_NE(ansi.find("\xDA\xC4"), std::string::npos);
  EXPECT_NE(ansi.find("InterBBS Last Callers"), std::string::npos);
}

}  // namespace
}  // namespace caldex
