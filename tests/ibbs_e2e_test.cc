// End-to-end runs of the built caldex-ibbs with the real network parts:
// Debian's crashmail tosses the packet that "send" writes into a JAM or
// *.MSG area and exports it, binkd carries it over the loopback to a
// second board, whose crashmail tosses it into its own area, and "show"
// there lists the first board's caller, once however often it runs. Also
// the messages other boards' senders write, damaged bases, and a base of
// 100,000 messages read after its pointer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "list/rot47.h"
#include "tests/board_fixture.h"
#include "tests/jam_writer.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

// The installed program's path, or empty.
std::string CommandPath(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return dir + name;
  }
  return "";
}
bool HaveCommand(const std::string& name) { return !CommandPath(name).empty(); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// One board of the network: its tree under the test's board, the settings
// of caldex-ibbs, crashmail and binkd.
struct NetworkBoard {
  std::string dir;
  std::string name;
  std::string address;  // 21:1/node
  std::string settings;
};

class IbbsNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveCommand("crashmail")) GTEST_SKIP() << "crashmail is not installed (Debian package crashmail)";
    board_.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT",
                 ListRecord(1, "Jane Doe", "Springfield, IL", 33600, "19:04", "19:30"));
  }

  // A board directory with the tosser's inbound, outbound and message
  // areas, and the settings of caldex-ibbs (`extra` lines added).
  NetworkBoard MakeBoard(const std::string& name, const std::string& node,
                         const std::string& uplink, const std::string& base_format = "jam",
                         const std::string& extra = "") {
    NetworkBoard b;
    b.dir = board_.root() + "/" + name;
    b.name = name;
    b.address = "21:1/" + node;
    for (const char* sub : {"inb", "outb", "msg", "tmp"}) fs::create_directories(b.dir + "/" + sub);
    b.settings = b.dir + "/ibbs.cfg";
    const std::string base =
        base_format == "jam" ? b.dir + "/msg/FSX_DAT" : b.dir + "/msg/fsx_dat";
    if (base_format == "msg") fs::create_directories(base);
    WriteFile(b.settings, "# " + name + "\n"
                          "send = on\n"
                          "board_name = " + name + " Board\n"
                          "board_address = " + name + ".example.net:2323\n"
                          "ftn_address = " + b.address + "\n"
                          "uplink = 21:1/" + uplink + "\n"
                          "password = SECRET\n"
                          "inbound = " + b.dir + "/inb\n"
                          "message_base = " + base + "\n"
                          "base_format = " + base_format + "\n"
                          "network_list = " + b.dir + "/CALDEXNET.DAT\n"
                          "plain_bulletin = " + b.dir + "/NETLAST.TXT\n"
                          "ansi_bulletin = " + b.dir + "/NETLAST.ANS\n" + extra);
    // crashmail: the board's own address is a node of the area too, so
    // that the packets that send writes (from the board's address) toss
    // into it; the other board is the link it exports to.
    const std::string area_base = base_format == "jam" ? "JAM \"" + base + "\""
                                                       : "MSG \"" + base + "\"";
    WriteFile(b.dir + "/crashmail.prefs",
              "SYSOP \"Sysop\"\n"
              "LOGFILE \"" + b.dir + "/crashmail.log\"\n"
              "LOGLEVEL 3\n"
              "DUPEFILE \"" + b.dir + "/dupes\" 200\n"
              "DUPEMODE BAD\n"
              "DEFAULTZONE 21\n"
              "INBOUND \"" + b.dir + "/inb\"\n"
              "OUTBOUND \"" + b.dir + "/outb\"\n"
              "TEMPDIR \"" + b.dir + "/tmp\"\n"
              "CREATEPKTDIR \"" + b.dir + "/tmp\"\n"
              "PACKETDIR \"" + b.dir + "/outb\"\n"
              "STATSFILE \"" + b.dir + "/crashmail.stats\"\n"
              "AKA " + b.address + "\n"
              "DOMAIN \"fsxnet\"\n"
              "NODE " + b.address + " \"\" \"SECRET\"\n"
              "NODE 21:1/" + uplink + " \"\" \"SECRET\"\n"
              "AREA \"BAD\" " + b.address + " JAM \"" + b.dir + "/msg/BAD\"\n"
              "AREA \"FSX_DAT\" " + b.address + " " + area_base + "\n"
              "EXPORT 21:1/" + uplink + " " + b.address + "\n");
    return b;
  }

  RunResult Ibbs(const std::string& command, const NetworkBoard& b) {
    return RunCommand({CALDEX_IBBS_BINARY, command, b.settings}, board_.RunEnvironment(), b.dir);
  }
  RunResult Toss(const NetworkBoard& b) {
    return RunCommand({CommandPath("crashmail"), "SETTINGS", b.dir + "/crashmail.prefs", "TOSS"}, {}, b.dir);
  }

  TempBoard board_;
};

TEST_F(IbbsNetwork, SendWritesAPacketThatCrashmailTossesIntoTheJamArea) {
  const NetworkBoard a = MakeBoard("alpha", "101", "100");
  const RunResult sent = Ibbs("send", a);
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  // One packet, named by 8 hexadecimal digits, whole, and nothing else.
  const std::vector<std::string> inbound = FilesIn(a.dir + "/inb");
  ASSERT_EQ(inbound.size(), 1u);
  EXPECT_TRUE(std::regex_match(inbound[0], std::regex("[0-9a-f]{8}\\.pkt"))) << inbound[0];
  EXPECT_EQ(sent.err, "caldex-ibbs: sent Jane Doe's call to FSX_DAT in " + a.dir + "/inb/" +
                          inbound[0] + "\n");
  const std::string packet = ReadFile(a.dir + "/inb/" + inbound[0]);
  EXPECT_EQ(packet.substr(packet.size() - 3), std::string("\0\0\0", 3));
  EXPECT_NE(packet.find("\x01MSGID: 21:1/101 " + inbound[0].substr(0, 8) + "\r"),
            std::string::npos);
  std::string coded_name = "Jane Doe";
  for (char& c : coded_name) c = Rot47(c);
  EXPECT_NE(packet.find(">>> BEGIN\r" + coded_name + "\r"), std::string::npos);

  const RunResult tossed = Toss(a);
  ASSERT_EQ(tossed.exit_code, 0) << tossed.out << tossed.err;
  EXPECT_TRUE(FilesIn(a.dir + "/inb").empty());
  const std::string log = ReadFile(a.dir + "/crashmail.log");
  EXPECT_EQ(Count(log, "Bad messages:      0"), 1) << log;
  EXPECT_FALSE(fs::exists(a.dir + "/msg/BAD.jhr")) << log;
  EXPECT_TRUE(fs::exists(a.dir + "/msg/FSX_DAT.jhr")) << log;

  // The board's own show lists its own call, once however often it runs.
  RunResult shown = Ibbs("show", a);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.err, "caldex-ibbs: 1 messages read, 1 new calls shown\n");
  const std::string plain = ReadFile(a.dir + "/NETLAST.TXT");
  EXPECT_NE(plain.find(" JANE DOE             ALPHA BOARD            "), std::string::npos)
      << plain;
  EXPECT_NE(plain.find(" 07:04p SPRINGFIELD, IL"), std::string::npos) << plain;
  EXPECT_NE(ReadFile(a.dir + "/NETLAST.ANS").find("InterBBS Last Callers"), std::string::npos);
  shown = Ibbs("show", a);
  EXPECT_EQ(shown.err, "caldex-ibbs: 0 messages read, 0 new calls shown\n");
  EXPECT_EQ(ReadFile(a.dir + "/NETLAST.TXT"), plain);

  // caldex-list shows the same calls in each of its formats.
  const auto list = [&](const std::string& format) {
    const RunResult run =
        RunCommand({CALDEX_LISTER_BINARY, "--network", a.dir + "/CALDEXNET.DAT", "--format",
                    format},
                   board_.RunEnvironment({{"LANG", "C.UTF-8"}}), a.dir);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
  };
  const nlohmann::json json = nlohmann::json::parse(list("json"));
  ASSERT_EQ(json["calls"].size(), 1u);
  EXPECT_EQ(json["calls"][0]["caller"], "Jane Doe");
  EXPECT_EQ(json["calls"][0]["board"], "alpha Board");
  EXPECT_EQ(json["calls"][0]["time"], "07:04p");
  EXPECT_EQ(json["calls"][0]["location"], "Springfield, IL");
  EXPECT_EQ(json["calls"][0]["address"], "alpha.example.net:2323");
  EXPECT_TRUE(json["modified"].is_string());
  const std::string csv = list("csv");
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "caller,board,date,time,location,system,address");
  EXPECT_NE(csv.find("\r\nJane Doe,alpha Board,"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",07:04p,\"Springfield, IL\",alpha Board,alpha.example.net:2323\r\n"),
            std::string::npos)
      << csv;
  const std::string text = list("text");
  EXPECT_EQ(text.substr(0, 8), "Caller  ");
  EXPECT_NE(text.find("\nJane Doe  alpha Board  "), std::string::npos) << text;
  EXPECT_EQ(list("ansi"), ReadFile(a.dir + "/NETLAST.ANS"));
  const std::string page = list("html");
  EXPECT_NE(page.find("<td>Jane Doe</td><td>alpha Board</td>"), std::string::npos);
  EXPECT_NE(page.find("<title>InterBBS Last Callers</title>"), std::string::npos);
  // No list yet is an empty one.
  const RunResult none = RunCommand(
      {CALDEX_LISTER_BINARY, "--network", a.dir + "/NONE.DAT", "--format", "json"},
      board_.RunEnvironment(), a.dir);
  EXPECT_EQ(nlohmann::json::parse(none.out)["calls"].size(), 0u);
  EXPECT_TRUE(nlohmann::json::parse(none.out)["modified"].is_null());
}

TEST_F(IbbsNetwork, ACallTravelsToTheOtherBoardThroughBinkdAndShowsOnce) {
  if (!HaveCommand("binkd")) GTEST_SKIP() << "binkd is not installed (Debian package binkd)";
  const NetworkBoard a = MakeBoard("alpha", "101", "100");
  const NetworkBoard b = MakeBoard("beta", "100", "101");
  // A free port on the loopback for B's binkd.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  close(probe);
  const auto binkd_config = [&](const NetworkBoard& own, const std::string& link,
                                const std::string& link_host) {
    return "log " + own.dir + "/binkd.log\n"
           "loglevel 4\n"
           "domain fsxnet " + own.dir + "/outb 21\n"
           "address " + own.address + "@fsxnet\n"
           "sysname \"" + own.name + "\"\nlocation \"Here\"\nsysop \"Sysop\"\n"
           "nodeinfo 115200,TCP,BINKP\n"
           "iport " + port + "\n"
           "bindaddr 127.0.0.1\n"
           "inbound " + own.dir + "/inb\n"
           "inbound-nonsecure " + own.dir + "/inb\n"
           "temp-inbound " + own.dir + "/tmp\n"
           "node " + link + "@fsxnet " + link_host + " SECRET\n";
  };
  WriteFile(a.dir + "/binkd.cfg", binkd_config(a, b.address, "127.0.0.1:" + port));
  WriteFile(b.dir + "/binkd.cfg", binkd_config(b, a.address, "-"));
  BackgroundProcess server;
  ASSERT_TRUE(server.Start({CommandPath("binkd"), "-s", b.dir + "/binkd.cfg"}, {}, b.dir));

  // A call on A: sent, tossed by A's crashmail into A's area and exported
  // to B, carried by binkd, tossed by B's crashmail, shown by B.
  const auto carry = [&]() {
    ASSERT_EQ(Ibbs("send", a).exit_code, 0);
    ASSERT_EQ(Toss(a).exit_code, 0);
    RunResult poll;
    for (int attempt = 0; attempt < 50; ++attempt) {
      poll = RunCommand({CommandPath("binkd"), "-p", a.dir + "/binkd.cfg"}, {}, a.dir, 30);
      bool any_packet = false;
      for (const std::string& name : FilesIn(b.dir + "/inb")) {
        any_packet = any_packet || (name.size() > 4 && name.substr(name.size() - 4) == ".pkt");
      }
      if (any_packet) break;
      usleep(100 * 1000);
    }
    ASSERT_EQ(Toss(b).exit_code, 0) << ReadFile(a.dir + "/binkd.log");
  };
  carry();
  RunResult shown = Ibbs("show", b);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.err, "caldex-ibbs: 1 messages read, 1 new calls shown\n")
      << ReadFile(b.dir + "/crashmail.log");
  std::string plain = ReadFile(b.dir + "/NETLAST.TXT");
  EXPECT_EQ(Count(plain, " JANE DOE             ALPHA BOARD "), 1) << plain;

  // A second run shows nothing twice; a second caller on A joins the first.
  shown = Ibbs("show", b);
  EXPECT_EQ(shown.err, "caldex-ibbs: 0 messages read, 0 new calls shown\n");
  board_.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT",
               ListRecord(1, "Jane Doe", "Springfield, IL", 33600, "19:04", "19:30") +
                   ListRecord(2, "Bob Roe", "Shelbyville", 0, "19:40", "19:45"));
  // The next call is listed later than the first.
  const auto listed = fs::last_write_time(board_.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT"));
  fs::last_write_time(board_.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT"),
                      listed + std::chrono::seconds(30));
  carry();
  shown = Ibbs("show", b);
  EXPECT_EQ(shown.err, "caldex-ibbs: 1 messages read, 1 new calls shown\n")
      << ReadFile(a.dir + "/crashmail.log") << ReadFile(a.dir + "/binkd.log")
      << ReadFile(b.dir + "/binkd.log") << ReadFile(b.dir + "/crashmail.log");
  plain = ReadFile(b.dir + "/NETLAST.TXT");
  EXPECT_EQ(Count(plain, " JANE DOE "), 1) << plain;
  EXPECT_EQ(Count(plain, " BOB ROE "), 1) << plain;
  EXPECT_LT(plain.find(" JANE DOE "), plain.find(" BOB ROE "));
  server.Stop();
}

TEST_F(IbbsNetwork, TheMsgAreaIsReadLikeTheJamBase) {
  const NetworkBoard a = MakeBoard("alpha", "101", "100", "msg");
  ASSERT_EQ(Ibbs("send", a).exit_code, 0);
  const RunResult tossed = Toss(a);
  ASSERT_EQ(tossed.exit_code, 0) << tossed.out;
  RunResult shown = Ibbs("show", a);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.err.find(" 1 new calls shown\n"), std::string::npos) << shown.err;
  EXPECT_NE(ReadFile(a.dir + "/NETLAST.TXT").find(" JANE DOE "), std::string::npos);
  shown = Ibbs("show", a);
  EXPECT_EQ(shown.err, "caldex-ibbs: 0 messages read, 0 new calls shown\n");
}

TEST_F(IbbsNetwork, NothingLeavesTheBoardThatTheSettingsDoNotLetOut) {
  struct Case {
    const char* what;
    std::string extra;
    std::string line;
  } cases[] = {
      {"sending off", "send = off\n", "sending is off in SETTINGS: nothing sent"},
      {"an excluded name", "exclude = JANE DOE\n", "Jane Doe is excluded: nothing sent"},
      {"below the security range", "security = 20-255\ndoor_file = DIR/TRIBBS.SYS\n",
       "Jane Doe is outside the security range: nothing sent"},
      {"another caller's door file", "security = 5-255\ndoor_file = DIR/OTHER.SYS\n",
       "DIR/OTHER.SYS names another caller than Jane Doe: nothing sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NetworkBoard a = MakeBoard(std::string("board") + std::to_string(&c - cases), "101",
                                     "100", "jam", "");
    std::string extra = std::regex_replace(c.extra, std::regex("DIR"), a.dir);
    std::ofstream(a.settings, std::ios::app) << extra;
    DropFile drop;
    drop.name = "JANE DOE";
    drop.security = "10";
    WriteFile(a.dir + "/TRIBBS.SYS", drop.ToText());
    drop.name = "SOMEONE ELSE";
    WriteFile(a.dir + "/OTHER.SYS", drop.ToText());
    const RunResult run = Ibbs("send", a);
    EXPECT_EQ(run.exit_code, 0);
    const std::string line = std::regex_replace(
        std::regex_replace(c.line, std::regex("SETTINGS"), a.settings), std::regex("DIR"), a.dir);
    EXPECT_EQ(run.err, "caldex-ibbs: " + line + "\n");
    EXPECT_TRUE(FilesIn(a.dir + "/inb").empty());
  }
  // Within the range, the door file's caller is sent: its level read as
  // caldex reads it ("$14" is 20, and only the low 16 bits of 65556 count).
  const struct {
    const char* level;
    const char* range;
  } within[] = {{"10", "10-255"}, {"$14", "20-255"}, {"65556", "20-255"}};
  for (const auto& w : within) {
    SCOPED_TRACE(w.level);
    const NetworkBoard a = MakeBoard(std::string("inrange") + std::to_string(&w - within), "101",
                                     "100", "jam", std::string("security = ") + w.range + "\n");
    std::ofstream(a.settings, std::ios::app) << "door_file = " + a.dir + "/TRIBBS.SYS\n";
    DropFile drop;
    drop.name = "JANE DOE";
    drop.security = w.level;
    WriteFile(a.dir + "/TRIBBS.SYS", drop.ToText());
    EXPECT_EQ(Ibbs("send", a).exit_code, 0);
    EXPECT_EQ(FilesIn(a.dir + "/inb").size(), 1u);
  }
}

// The messages that other boards' senders post, written into the base by
// hand, and damaged ones: each is read, or refused with one line naming
// the file and the message; the rest is read and the list keeps its calls.
TEST_F(IbbsNetwork, OtherSendersFormsAreReadOrRefusedWithOneLine) {
  const NetworkBoard a = MakeBoard("alpha", "101", "100");
  const auto coded = [](std::string text) {
    for (char& c : text) c = Rot47(c);
    return text;
  };
  const auto body = [&](const std::vector<std::string>& fields, const std::string& end) {
    std::string text = ">>> BEGIN" + end;
    for (const std::string& field : fields) text += coded(field) + end;
    return text + ">>> END" + end;
  };
  JamWriter jam;
  // 1: CR LF, upper-case ALL, 24-hour time.
  jam.Add({.to = "ALL",
           .text = body({"Ann Smith", "Gamma BBS", "03/07/26", "21:15", "Leeds", "gamma",
                         "gamma.example.org"},
                        "\r\n")});
  // 2: a DD/MM/YY date past the 12th.
  jam.Add({.text = body({"Carl", "Delta BBS", "25/12/25", "07:00p", "Oslo", "d", "d"}, "\r")});
  // 3: someone else's message, not read as a call.
  jam.Add({.from = "Sysop", .text = "Hello all\r"});
  // 4: a caller name that carries an escape sequence.
  jam.Add({.text = ">>> BEGIN\r" + coded("Eve") + "\x1b[2J\r" + coded("B") + "\r" +
                   coded("03/07/26") + "\r" + coded("07:00p") + "\rx\ry\rz\r>>> END\r"});
  // 5: a call in the future.
  jam.Add({.text = body({"Fred", "Epsilon", "12/31/79", "11:00p", "Rome", "e", "e"}, "\r")});
  // 6: a text over the size the program holds.
  jam.Add({.text = std::string(20000, 'x')});
  // 7: LF ends and lower-case markers.
  jam.Add({.text = ">>> begin\n" + coded("Gina") + "\n" + coded("Zeta BBS") + "\n" +
                   coded("03/06/26") + "\n" + coded("10:30a") + "\n" + coded("Bonn") +
                   "\nz\nz\n>>> end\n"});
  jam.Save(a.dir + "/msg/FSX_DAT");
  const RunResult shown = Ibbs("show", a);
  ASSERT_EQ(shown.exit_code, 0);
  const std::string file = a.dir + "/msg/FSX_DAT";
  EXPECT_EQ(shown.err,
            "caldex-ibbs: " + file + ".JHR: message 2: the date is not MM/DD/YY (skipped)\n"
            "caldex-ibbs: " + file + ".JHR: message 4: a field holds a byte below 32 (skipped)\n"
            "caldex-ibbs: " + file + ".JHR: message 5: the call is in the future (skipped)\n"
            "caldex-ibbs: " + file + ".JDT: message 6: over the size this program holds "
            "(skipped)\n"
            "caldex-ibbs: 7 messages read, 2 new calls shown\n");
  const std::string plain = ReadFile(a.dir + "/NETLAST.TXT");
  EXPECT_NE(plain.find(" GINA                 ZETA BBS               03/06/26 10:30a BONN"),
            std::string::npos)
      << plain;
  EXPECT_NE(plain.find(" ANN SMITH            GAMMA BBS              03/07/26 09:15p LEEDS"),
            std::string::npos)
      << plain;
  EXPECT_EQ(plain.find("CARL"), std::string::npos);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);

  // A damaged list file is left as it is, and nothing is shown from it.
  WriteFile(a.dir + "/CALDEXNET.DAT", "not a list at all");
  const RunResult refused = Ibbs("show", a);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.err, "caldex-ibbs: " + a.dir +
                             "/CALDEXNET.DAT is no network list: left as it is, nothing shown\n");
  EXPECT_EQ(ReadFile(a.dir + "/CALDEXNET.DAT"), "not a list at all");
  EXPECT_EQ(ReadFile(a.dir + "/NETLAST.TXT"), plain);
}

// A Squish base, written by hand as its developer kit lays it out: read
// after its pointer like the others, a damaged frame said and skipped.
TEST_F(IbbsNetwork, ASquishBaseIsReadAfterItsPointer) {
  const NetworkBoard a = MakeBoard("alpha", "101", "100", "jam", "base_format = squish\n");
  const auto coded = [](std::string text) {
    for (char& c : text) c = Rot47(c);
    return text;
  };
  const auto body = [&](const std::string& caller, const std::string& time) {
    return ">>> BEGIN\r" + coded(caller) + "\r" + coded("Gamma BBS") + "\r" + coded("03/07/26") +
           "\r" + coded(time) + "\r" + coded("Leeds") + "\rx\ry\r>>> END\r";
  };
  SquishWriter squish;
  squish.Add({.text = body("Ann", "07:00p")}, 10);
  squish.Add({.from = "Sysop", .text = "hello\r"}, 11);
  const uint32_t damaged = squish.Add({.text = body("Bad", "07:30p")}, 12);
  squish.data()[damaged] = 'X';
  squish.Add({.text = body("Bea", "08:00p")}, 14);
  const std::string base = a.dir + "/msg/FSX_DAT";
  squish.Save(base);
  RunResult shown = Ibbs("show", a);
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.err, "caldex-ibbs: " + base + ".SQD: message 12: corrupt (skipped)\n"
                       "caldex-ibbs: 3 messages read, 2 new calls shown\n");
  std::string plain = ReadFile(a.dir + "/NETLAST.TXT");
  EXPECT_NE(plain.find(" ANN "), std::string::npos) << plain;
  EXPECT_NE(plain.find(" BEA "), std::string::npos) << plain;
  shown = Ibbs("show", a);
  EXPECT_EQ(shown.err, "caldex-ibbs: 0 messages read, 0 new calls shown\n");
  squish.Add({.text = body("Cid", "09:00p")}, 15);
  squish.Save(base);
  shown = Ibbs("show", a);
  EXPECT_EQ(shown.err, "caldex-ibbs: 1 messages read, 1 new calls shown\n");
  EXPECT_EQ(Count(ReadFile(a.dir + "/NETLAST.TXT"), " ANN "), 1);
}

// What another board sends is shown as text only: a CSV cell that a
// spreadsheet would run as a formula, markup, the board's display codes.
TEST_F(IbbsNetwork, HostileTextsFromTheNetworkShowAsText) {
  const NetworkBoard a = MakeBoard("alpha", "101", "100");
  const auto coded = [](std::string text) {
    for (char& c : text) c = Rot47(c);
    return text;
  };
  JamWriter jam;
  jam.Add({.text = ">>> BEGIN\r" + coded("=HYPERLINK(\"x\")") + "\r" +
                   coded("<script>alert(1)</script>") + "\r" + coded("03/07/26") + "\r" +
                   coded("07:04p") + "\r" + coded("@CLS@Paris") + "\r" + coded("s") + "\r" +
                   coded("a") + "\r>>> END\r"});
  jam.Save(a.dir + "/msg/FSX_DAT");
  ASSERT_EQ(Ibbs("show", a).exit_code, 0);
  const std::string plain = ReadFile(a.dir + "/NETLAST.TXT");
  EXPECT_NE(plain.find(" =HYPERLINK(\"X\")      <SCRIPT>ALERT(1)</SCRI "), std::string::npos) << plain;
  EXPECT_NE(plain.find("  CLS PARIS"), std::string::npos) << plain;
  EXPECT_EQ(Count(plain, "@CLS@"), 1);  // the board's own token only
  const auto list = [&](const std::string& format) {
    return RunCommand({CALDEX_LISTER_BINARY, "--network", a.dir + "/CALDEXNET.DAT", "--format",
                       format},
                      board_.RunEnvironment(), a.dir)
        .out;
  };
  const std::string csv = list("csv");
  EXPECT_NE(csv.find("\r\n\"'=HYPERLINK(\"\"x\"\")\",<script>"), std::string::npos) << csv;
  const std::string page = list("html");
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  const nlohmann::json json = nlohmann::json::parse(list("json"));
  EXPECT_EQ(json["calls"][0]["caller"], "=HYPERLINK(\"x\")");
  EXPECT_EQ(json["calls"][0]["location"], "@CLS@Paris");
}

// 100,000 messages: the first show reads them all, the next one reads only
// what came after its pointer (the bound of its time is ./scripts/bench's).
TEST_F(IbbsNetwork, ABaseOf100000MessagesIsReadOnceThroughThePointer) {
  const NetworkBoard a = MakeBoard("alpha", "101", "100");
  JamWriter jam;
  for (int i = 0; i < 100000; ++i) jam.Add({.from = i % 1000 == 0 ? "ibbslastcall" : "Sysop",
                                            .text = "hello\r"});
  jam.Save(a.dir + "/msg/FSX_DAT");
  RunResult shown = Ibbs("show", a);
  EXPECT_EQ(Count(shown.err, "no >>> BEGIN block"), 100);
  EXPECT_NE(shown.err.find("100000 messages read, 0 new calls shown"), std::string::npos);
  shown = Ibbs("show", a);
  EXPECT_EQ(shown.err, "caldex-ibbs: 0 messages read, 0 new calls shown\n");
  // One more message is the only one read.
  jam.Add({.text = "x\r"});
  jam.Save(a.dir + "/msg/FSX_DAT");
  shown = Ibbs("show", a);
  EXPECT_EQ(shown.err, "caldex-ibbs: " + a.dir +
                           "/msg/FSX_DAT.JHR: message 100001: no >>> BEGIN block of seven lines "
                           "(skipped)\ncaldex-ibbs: 1 messages read, 0 new calls shown\n");
}

}  // namespace
}  // namespace caldex::testing
