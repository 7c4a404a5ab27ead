// End-to-end runs of the built caldex-list on a temporary board tree: every
// format over lists of 0, 1, 3 and 10 records and damaged ones, with caller
// texts of every byte from 128 to 255, quotes, commas, markup and line
// breaks, parsed back with a real JSON parser and a CSV reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "tests/listing_expect.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

const std::string kListFile = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";

struct Record {
  uint8_t node;
  std::string name;  // stored bytes; a text above 31 bytes is cut like the board cuts it
  std::string city;
  uint16_t rate;
  std::string logon;
  std::string logoff;
};

std::string Bytes(int from, int to) {
  std::string text;
  for (int b = from; b <= to; ++b) text += static_cast<char>(b);
  return text;
}

// Caller texts that together hold every byte from 128 to 255 and the bytes
// that CSV, JSON and HTML must treat with care.
const std::vector<std::string>& HostileTexts() {
  static const std::vector<std::string> texts = {
      "<script>alert(1)</script>",
      "\"&'",
      Bytes(128, 158),
      "O'BRIEN, \"DOC\" & <b>SONS</b>",
      Bytes(159, 189),
      std::string("LINE\r\nBREAK\n\rFF\x0c VT\x0b EOF\x1a", 26),
      Bytes(190, 220),
      "a,b,,c;d\td",
      Bytes(221, 251),
      Bytes(252, 255) + std::string("\0\x01\x1b[31m\x7f\\", 10) + "</td></tr>",
      "  leading and trailing  ",
      "",
  };
  return texts;
}

std::vector<Record> HostileRecords(size_t count) {
  std::vector<Record> records;
  const auto& texts = HostileTexts();
  for (size_t i = 0; i < count; ++i) {
    const uint16_t rates[] = {0, 300, 2400, 14400, 65535};
    records.push_back({static_cast<uint8_t>(i == 0 ? 255 : i), texts[(2 * i) % texts.size()],
                       texts[(2 * i + 1) % texts.size()], rates[i % 5],
                       i == 2 ? std::string("\"<&,\n", 5) : "09:0" + std::to_string(i % 10),
                       "23:5" + std::to_string(i % 10)});
  }
  return records;
}

std::string Cut(const std::string& text, size_t capacity) {
  return text.substr(0, std::min(text.size(), capacity));
}

// A name or city as every format but the bulletin shows it: without the
// control bytes 0 to 31 and 127.
std::string Shown(const std::string& stored) {
  std::string shown;
  for (unsigned char c : stored) {
    if (c >= 32 && c != 127) shown += static_cast<char>(c);
  }
  return shown;
}

std::string FileBytes(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& r : records) {
    bytes += ListRecord(r.node, r.name, r.city, r.rate, r.logon, r.logoff);
  }
  return bytes;
}

struct ListCase {
  std::string label;
  std::vector<Record> records;  // oldest first, as in the file
  std::string tail;             // bytes after the whole records
  size_t listed;                // how many are listed: the newest ten
};

std::vector<ListCase> Cases() {
  return {
      {"empty", {}, "", 0},
      {"one", HostileRecords(1), "", 1},
      {"three", HostileRecords(3), "", 3},
      {"ten", HostileRecords(10), "", 10},
      {"three and a partial record", HostileRecords(3), std::string(40, 'X'), 3},
      {"ten and 78 bytes", HostileRecords(10), std::string(78, '\xC4'), 10},
      {"twelve", HostileRecords(12), "", 10},
      {"a partial record alone", {}, std::string(78, 'A'), 0},
  };
}

RunResult RunLister(const TempBoard& board, const std::vector<std::string>& args,
                    const EnvPairs& extra = {}) {
  std::vector<std::string> argv = {CALDEX_LISTER_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunCommand(argv, board.RunEnvironment(extra), board.root());
}

std::string IsoModified(const std::string& host_path) {
  struct stat info;
  if (stat(host_path.c_str(), &info) != 0) return "";
  struct tm utc;
  gmtime_r(&info.st_mtime, &utc);
  char text[32];
  strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The records listed, newest first.
std::vector<Record> Listed(const ListCase& c) {
  std::vector<Record> listed(c.records.end() - static_cast<long>(c.listed), c.records.end());
  std::reverse(listed.begin(), listed.end());
  return listed;
}

std::string RateText(uint16_t rate) {
  return rate == 0 ? "LOCAL" : std::to_string(rate);
}

TEST(ListerFormats, EveryFormatHoldsExactlyTheStoredFields) {
  for (const ListCase& c : Cases()) {
    SCOPED_TRACE(c.label);
    TempBoard board;
    board.Write(kListFile, FileBytes(c.records) + c.tail);
    const std::vector<Record> listed = Listed(c);
    const bool damaged = !c.tail.empty();

    // JSON, through a real parser.
    const RunResult json = RunLister(board, {"--format", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(damaged, json.err.find("damaged") != std::string::npos) << json.err;
    EXPECT_EQ(c.records.size() > 10, json.err.find("newest 10") != std::string::npos) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    EXPECT_EQ(parsed.at("modified"), IsoModified(board.Host(kListFile)));
    ASSERT_EQ(parsed.at("callers").size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const nlohmann::json& caller = parsed["callers"][i];
      const Record& r = listed[i];
      EXPECT_EQ(caller.at("node"), r.node);
      EXPECT_EQ(caller.at("name"), ExpectedUtf8(Shown(Cut(r.name, 31))));
      EXPECT_EQ(caller.at("city"), ExpectedUtf8(Shown(Cut(r.city, 31))));
      EXPECT_EQ(caller.at("rate"), r.rate);
      EXPECT_EQ(caller.at("logon"), ExpectedUtf8(Shown(Cut(r.logon, 5))));
      EXPECT_EQ(caller.at("logoff"), ExpectedUtf8(Shown(Cut(r.logoff, 5))));
    }

    // CSV, read back after RFC 4180.
    const RunResult csv = RunLister(board, {"--format=csv"});
    ASSERT_EQ(csv.exit_code, 0) << csv.err;
    bool valid = false;
    const auto rows = ParseCsv(csv.out, &valid);
    ASSERT_TRUE(valid) << csv.out;
    ASSERT_EQ(rows.size(), listed.size() + 1);
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"node", "name", "city", "rate", "logon", "logoff"}));
    for (size_t i = 0; i < listed.size(); ++i) {
      const Record& r = listed[i];
      EXPECT_EQ(rows[i + 1],
                (std::vector<std::string>{
                    std::to_string(r.node), ExpectedUtf8(Shown(Cut(r.name, 31))),
                    ExpectedUtf8(Shown(Cut(r.city, 31))), std::to_string(r.rate),
                    ExpectedUtf8(Shown(Cut(r.logon, 5))), ExpectedUtf8(Shown(Cut(r.logoff, 5)))}));
    }

    // HTML: the table's cells hold the texts, and no caller text is markup.
    const RunResult html = RunLister(board, {"-f", "html"});
    ASSERT_EQ(html.exit_code, 0) << html.err;
    for (unsigned char ch : html.out) {
      EXPECT_TRUE(ch >= 0x20 || ch == '\n') << "control byte " << int(ch) << " in the page";
    }
    EXPECT_EQ(html.out.find("<script"), std::string::npos);
    EXPECT_EQ(html.out.find("<b>"), std::string::npos);
    const std::regex row_pattern(
        "<tr><td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td><td>"
        "([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td></tr>");
    std::vector<std::vector<std::string>> cells;
    for (auto it = std::sregex_iterator(html.out.begin(), html.out.end(), row_pattern);
         it != std::sregex_iterator(); ++it) {
      std::vector<std::string> row;
      for (size_t g = 1; g <= 6; ++g) row.push_back(DecodeHtmlText((*it)[g].str()));
      cells.push_back(row);
    }
    ASSERT_EQ(cells.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      const Record& r = listed[i];
      EXPECT_EQ(cells[i],
                (std::vector<std::string>{
                    std::to_string(r.node), ExpectedUtf8(Shown(Cut(r.name, 31))),
                    ExpectedUtf8(Shown(Cut(r.city, 31))), RateText(r.rate),
                    ExpectedUtf8(Shown(Cut(r.logon, 5))), ExpectedUtf8(Shown(Cut(r.logoff, 5)))}));
    }
    // Outside the tags, the page holds no bare '<' and every '&' starts a reference.
    const std::string text_only = std::regex_replace(html.out, std::regex("<[^<>]*>"), "");
    EXPECT_EQ(text_only.find('<'), std::string::npos);
    EXPECT_EQ(text_only.find('>'), std::string::npos);
    EXPECT_EQ(std::regex_replace(text_only, std::regex("&(lt|gt|amp|quot|#39);"), "").find('&'),
              std::string::npos);

    // Text: one line per caller after the heading, no control byte.
    const RunResult text = RunLister(board, {"--format", "text"}, {{"LC_ALL", "C.UTF-8"}});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(static_cast<size_t>(std::count(text.out.begin(), text.out.end(), '\n')),
              listed.size() + 1);
    for (unsigned char ch : text.out) EXPECT_TRUE(ch >= 0x20 || ch == '\n');

    // ANSI: caldex's own bulletin, byte for byte. caldex adds its caller to
    // this list and saves it; the listing of what it saved must be what it wrote.
    board.PrepareCaller(DropFile());
    const RunResult run = board.Run({board.Host("C:\\NODE1\\CALDEX.CFG")});
    ASSERT_EQ(run.exit_code, 0);
    const RunResult ansi = RunLister(board, {"--format", "ansi"});
    ASSERT_EQ(ansi.exit_code, 0) << ansi.err;
    EXPECT_EQ(ansi.out, *board.Read("C:\\BULL\\LAST.ANS"));
  }
}

TEST(ListerFormats, TheTextTableIsAlignedAndNewestFirst) {
  TempBoard board;
  board.Write(kListFile, ListRecord(1, "Alice Martin", "Portland, OR", 2400, "09:58", "10:31") +
                             ListRecord(12, "Bob", "Toledo, OH", 0, "10:02", "10:40") +
                             ListRecord(3, "Caf\x82", "\xC9\xCD\xBB", 9, "11:00", "11:05"));
  const std::string utf8 =
      "Node  Name          City          Rate   Logon  Logoff\n"
      "   3  Café          ╔═╗           9      11:00  11:05\n"
      "  12  Bob           Toledo, OH    LOCAL  10:02  10:40\n"
      "   1  Alice Martin  Portland, OR  2400   09:58  10:31\n";
  const std::string ascii =
      "Node  Name          City          Rate   Logon  Logoff\n"
      "   3  Caf?          ???           9      11:00  11:05\n"
      "  12  Bob           Toledo, OH    LOCAL  10:02  10:40\n"
      "   1  Alice Martin  Portland, OR  2400   09:58  10:31\n";
  struct Locale {
    EnvPairs env;
    const std::string& expected;
  };
  const Locale locales[] = {
      {{{"LANG", "en_US.UTF-8"}}, utf8},       {{{"LC_ALL", "de_DE.utf8"}, {"LANG", "C"}}, utf8},
      {{{"LC_CTYPE", "C.UTF-8"}}, utf8},       {{{"LC_ALL", "C"}, {"LANG", "en_US.UTF-8"}}, ascii},
      {{{"LANG", "en_US.ISO-8859-1"}}, ascii}, {{}, ascii},
  };
  for (const Locale& locale : locales) {
    const RunResult result = RunLister(board, {"--format", "text"}, locale.env);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, locale.expected) << (locale.env.empty() ? "" : locale.env[0].second);
  }
}

// A Windows console shows the text table in its own code page, whatever
// the locale says: UTF-8 after "chcp 65001", the board's bytes in 437, those
// that 850 shows alike there, and the locale's choice in any other. Under
// Wine a program has a console only on a terminal, so the table is made in
// Wine's cmd on a pseudo-terminal of script(1) and written to a file.
TEST(ListerFormats, TheTextTableFollowsTheWindowsConsolesCodePage) {
  if (!ProgramsUnderWine()) {
    GTEST_SKIP() << "a console's code page is Windows' own; run only under Wine "
                    "(CALDEX_TEST_PROGRAMS)";
  }
  if (access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
  }
  std::string wine;
  std::string program;
  ASSERT_TRUE(ReadWineLauncher(CALDEX_LISTER_BINARY, &wine, &program));
  TempBoard board;
  board.Write(kListFile,
              ListRecord(1, "Jos\x82 M\x81ller", "K\x94ln \x9B", 2400, "10:00", "10:05"));
  struct Case {
    int code_page;
    std::string row;
  };
  const Case cases[] = {
      {65001, "Jos\xC3\xA9 M\xC3\xBCller  K\xC3\xB6ln \xC2\xA2"},
      {437, "Jos\x82 M\x81ller  K\x94ln \x9B"},
      {850, "Jos\x82 M\x81ller  K\x94ln ?"},
      {1252, "Jos? M?ller  K?ln ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code_page);
    const std::string out = board.root() + "/table.txt";
    const std::string command = wine + " cmd /c 'chcp " + std::to_string(c.code_page) + " >nul & " +
                                WineZPath(program) + " --format text > " + WineZPath(out) + "'";
    const RunResult run = RunCommand({"/usr/bin/script", "-qec", command, "/dev/null"},
                                     board.RunEnvironment({{"LC_ALL", "C"}}), board.root());
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string table = board.Read(out).value_or("");
    EXPECT_NE(table.find("   1  " + c.row + "  2400"), std::string::npos) << table;
  }
}

// Every file below the board's root with its contents and modification time.
std::map<std::string, std::pair<std::string, int64_t>> Snapshot(const TempBoard& board) {
  std::map<std::string, std::pair<std::string, int64_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(board.root())) {
    struct stat info;
    lstat(entry.path().c_str(), &info);
    files[entry.path().string()] = {
        entry.is_regular_file() ? *board.Read(entry.path().string()) : "",
        static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  }
  return files;
}

TEST(ListerBoard, ReadsOnlyAndCreatesNothing) {
  for (bool with_list : {false, true}) {
    TempBoard board;
    if (with_list) board.Write(kListFile, FileBytes(HostileRecords(4)));
    const auto before = Snapshot(board);
    for (const char* format : {"text", "json", "csv", "html", "ansi"}) {
      const RunResult result = RunLister(board, {"--format", format});
      EXPECT_EQ(result.exit_code, 0) << format << ": " << result.err;
      EXPECT_EQ(result.err, "") << format;
    }
    EXPECT_EQ(Snapshot(board), before) << "with_list " << with_list;
    EXPECT_FALSE(board.Exists("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
  }
}

TEST(ListerBoard, FindsTheListInAnyLetterCase) {
  TempBoard board;
  fs::rename(board.Host("C:\\TRIBBS"), board.Host("C:\\tribbs"));
  fs::rename(board.Host("C:\\tribbs\\MWORK"), board.Host("C:\\tribbs\\mwork"));
  board.Write("C:\\tribbs\\mwork\\caldex.dat", ListRecord(2, "EVE", "DULUTH, MN", 28800, "a", "b"));
  const RunResult result = RunLister(board, {"--format", "csv"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "node,name,city,rate,logon,logoff\r\n2,EVE,\"DULUTH, MN\",28800,a,b\r\n");
}

long MillisecondsBetween(const timespec& from, const timespec& to) {
  return (to.tv_sec - from.tv_sec) * 1000L + (to.tv_nsec - from.tv_nsec) / 1000000L;
}

TEST(ListerBoard, WaitsBrieflyForARunAndNeverTakesTheLockItself) {
  TempBoard board;
  board.Write(kListFile, ListRecord(1, "ANNA", "ASHFORD", 1200, "10:00", "10:05"));
  board.Write("C:\\TRIBBS\\MWORK\\CALDEX.LCK", "");
  const int fd = open(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // An emulator's start-up, slow on a busy machine, comes on top of each
  // run's time. What shows that nothing waited out its bound is the line a
  // wait that ran out says, and the times only bound it further.
  const long start_up = ProgramsEmulated() ? 8000 : 0;
  // A shared holder (another listing) does not keep it waiting.
  ASSERT_TRUE(HoldLock(fd, false));
  timespec start;
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  RunResult result = RunLister(board, {"--format", "json"});
  clock_gettime(CLOCK_MONOTONIC, &end);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  // Well below the 2 seconds a blocked wait would take.
  EXPECT_LT(MillisecondsBetween(start, end), 1500 + start_up);
  // A run's exclusive lock that is never released: the wait ends and the
  // list is shown anyway, saying so.
  ASSERT_TRUE(HoldLock(fd, true));
  result = RunLister(board, {"--format", "json"}, {{"CALDEX_LOCK_TIMEOUT", "0.2"}});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err,
            "caldex-list: the caller list stayed locked; listing it without the lock\n");
  EXPECT_NE(result.out.find("\"ANNA\""), std::string::npos);
  // A longer setting does not make the wait longer than its bound.
  clock_gettime(CLOCK_MONOTONIC, &start);
  result = RunLister(board, {"--format", "json"}, {{"CALDEX_LOCK_TIMEOUT", "3600"}});
  clock_gettime(CLOCK_MONOTONIC, &end);
  EXPECT_NE(result.err.find("without the lock"), std::string::npos) << result.err;
  EXPECT_LT(MillisecondsBetween(start, end), 3500 + start_up);
  // Without the lock altogether, nothing waits and nothing is said.
  result = RunLister(board, {"--format", "json"}, {{"CALDEX_LOCK_TIMEOUT", "off"}});
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("\"ANNA\""), std::string::npos);
  close(fd);
  // A lock file that is a symbolic link is not followed, and nothing waits on it.
  fs::remove(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
  fs::create_symlink("/dev/null", board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK"));
  result = RunLister(board, {"--format", "json"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
}

// A wrong drive mapping must not pass for an empty list: without the
// directory C:\TRIBBS\MWORK the listing fails, saying where it looked.
TEST(ListerBoard, AListWithoutItsDirectoryIsAnError) {
  struct Case {
    std::string label;
    std::vector<std::string> make;  // directories made below drive C
    std::string file;               // a regular file made below drive C
    std::string looked_at;          // below drive C
  };
  const Case cases[] = {
      {"an empty drive", {}, "", "/TRIBBS/MWORK"},
      {"no MWORK", {"TRIBBS"}, "", "/TRIBBS/MWORK"},
      {"MWORK is a file", {"TRIBBS"}, "TRIBBS/MWORK", "/TRIBBS/MWORK"},
      {"TRIBBS is a file", {}, "TRIBBS", "/TRIBBS/MWORK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempBoard board;
    const std::string drive = board.root() + "/elsewhere";
    fs::create_directories(drive);
    for (const std::string& dir : c.make) fs::create_directories(drive + "/" + dir);
    if (!c.file.empty()) board.Write(drive + "/" + c.file, "");
    for (const char* format : {"json", "html"}) {
      const RunResult result = RunLister(board, {"--format", format}, {{"CALDEX_DRIVE_C", drive}});
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "caldex-list: no directory C:\\TRIBBS\\MWORK (" + drive + c.looked_at +
                                "): is CALDEX_DRIVE_C the board's drive C?\n");
    }
  }
  // The directory in another letter case, without a list: an empty list.
  TempBoard board;
  fs::rename(board.Host("C:\\TRIBBS"), board.Host("C:\\tribbs"));
  fs::rename(board.Host("C:\\tribbs\\MWORK"), board.Host("C:\\tribbs\\mwork"));
  ASSERT_FALSE(board.Exists(kListFile));
  const RunResult empty = RunLister(board, {"--format", "json"});
  EXPECT_EQ(empty.exit_code, 0) << empty.err;
  EXPECT_EQ(empty.err, "");
  EXPECT_EQ(empty.out, "{\n  \"modified\": null,\n  \"callers\": []\n}\n");
}

// A list converted from 1.x may hold control bytes in its texts; none of
// them reaches a viewer, and a text that begins with a formula after them
// is still guarded in CSV. The times lose theirs too.
TEST(ListerFormats, StoredControlBytesReachNoViewer) {
  TempBoard board;
  const std::string list = ListRecord(7, std::string("\x1b[2J\x07=EVIL\x7f\0", 11),
                                      "\r\nA\tB\x1b]0;x\x07", 1200, "10:0\x01", "10:05");
  board.Write(kListFile, list);
  const RunResult text = RunLister(board, {"--format", "text"}, {{"LC_ALL", "C.UTF-8"}});
  EXPECT_EQ(text.out,
            "Node  Name      City    Rate   Logon  Logoff\n"
            "   7  [2J=EVIL  AB]0;x  1200   10:0   10:05\n");
  const RunResult json = RunLister(board, {"--format", "json"});
  EXPECT_NE(json.out.find("{\"node\": 7, \"name\": \"[2J=EVIL\", \"city\": \"AB]0;x\", "
                          "\"rate\": 1200, \"logon\": \"10:0\", \"logoff\": \"10:05\"}"),
            std::string::npos)
      << json.out;
  const RunResult csv = RunLister(board, {"--format", "csv"});
  EXPECT_EQ(csv.out, "node,name,city,rate,logon,logoff\r\n7,[2J=EVIL,AB]0;x,1200,10:0,10:05\r\n");
  const RunResult html = RunLister(board, {"--format", "html"});
  EXPECT_NE(html.out.find("<tr><td>7</td><td>[2J=EVIL</td><td>AB]0;x</td><td>1200</td>"
                          "<td>10:0</td><td>10:05</td></tr>"),
            std::string::npos);
  // A name that is a formula once its control bytes are gone.
  board.Write(kListFile,
              ListRecord(1, "\x1b=HYPERLINK(\"x\")", "\x07+cmd|' /C calc'!A0", 0, "-1", "@A1"));
  const RunResult formula = RunLister(board, {"--format", "csv"});
  bool valid = false;
  const auto rows = ParseCsv(formula.out, &valid);
  ASSERT_TRUE(valid) << formula.out;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", "'=HYPERLINK(\"x\")", "'+cmd|' /C calc'!A0",
                                               "0", "'-1", "'@A1"}));
  // The list file keeps its bytes.
  EXPECT_EQ(*board.Read(kListFile),
            ListRecord(1, "\x1b=HYPERLINK(\"x\")", "\x07+cmd|' /C calc'!A0", 0, "-1", "@A1"));
}

void SetModified(const std::string& host_path, time_t instant) {
  const timespec times[2] = {{instant, 0}, {instant, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, host_path.c_str(), times, 0), 0);
}

// The page's zone label: a zone at UTC's own time is "UTC" on every
// platform, also the Windows system zone, which has no short name. On
// Windows a TZ the C run-time cannot read is set aside for the system's zone
// with one line; under Wine the system's zone is the one the host's TZ names,
// so the time is the same, labelled by its offset.
TEST(ListerWebPage, AZoneAtUtcIsCalledUtcAndAnUnreadTzIsSaid) {
  TempBoard board;
  board.Write(kListFile, ListRecord(1, "ANNA", "ASHFORD", 1200, "10:00", "10:05"));
  const time_t summer = 1782909296;  // 2026-07-01T12:34:56Z
  SetModified(board.Host(kListFile), summer);
  const bool windows = ProgramsUnderWine();
  const std::string set_aside =
      " is not read on Windows, which takes a rule such as CET-1CEST: using the system's time "
      "zone.\n";
  struct Case {
    std::string tz;
    std::string shown;
    std::string said;
  };
  const Case cases[] = {
      {"", "2026-07-01 12:34 UTC", ""},
      {"UTC", "2026-07-01 12:34 UTC", ""},
      {"UTC0", "2026-07-01 12:34 UTC", ""},
      {"CET-1CEST", "2026-07-01 14:34 CEST", ""},
      {"Europe/Berlin", windows ? "2026-07-01 14:34 UTC+02:00" : "2026-07-01 14:34 CEST",
       windows ? "caldex-list: TZ=Europe/Berlin" + set_aside : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    const RunResult page = RunLister(board, {"--format", "html"}, {{"TZ", c.tz}});
    EXPECT_EQ(page.exit_code, 0);
    EXPECT_EQ(page.err, c.said);
    EXPECT_NE(page.out.find("\">" + c.shown + "</time></p>\n"), std::string::npos)
        << page.out.substr(page.out.find("<p class"), 120);
  }
}

// The web page names the board when asked, and says when the list last
// changed in the local time of the zone TZ names.
TEST(ListerWebPage, NamesTheBoardAndSaysWhenTheListChangedInLocalTime) {
  TempBoard board;
  board.Write(kListFile, ListRecord(1, "ANNA", "ASHFORD", 1200, "10:00", "10:05"));
  const time_t summer = 1782909296;  // 2026-07-01T12:34:56Z
  const time_t winter = 1798806896;  // 2027-01-01T12:34:56Z
  struct Case {
    std::string tz;
    time_t instant;
    std::string shown;
  };
  const Case cases[] = {
      {"UTC", summer, "2026-07-01 12:34 UTC"},
      {"Europe/Berlin", summer, "2026-07-01 14:34 CEST"},
      {"Europe/Berlin", winter, "2027-01-01 13:34 CET"},
      {"America/New_York", winter, "2027-01-01 07:34 EST"},
      // The name of a zone file, which glibc reads as that file: daylight
      // time only in summer.
      {"EST5EDT", summer, "2026-07-01 08:34 EDT"},
      {"EST5EDT", winter, "2027-01-01 07:34 EST"},
      {"Asia/Kolkata", summer, "2026-07-01 18:04 IST"},
      // A POSIX rule of a zone whose name is its offset.
      {"<+0530>-5:30", summer, "2026-07-01 18:04 +0530"},
      {"Pacific/Chatham", winter, "2027-01-02 02:19 +1345"},
  };
  for (const Case& c : cases) {
    // The Windows C run-time reads TZ as a rule with a name of letters only,
    // never a zone file.
    if (ProgramsUnderWine() && (c.tz.find('/') != std::string::npos || c.tz[0] == '<')) continue;
    SetModified(board.Host(kListFile), c.instant);
    const RunResult page = RunLister(board, {"--format", "html"}, {{"TZ", c.tz}});
    ASSERT_EQ(page.exit_code, 0) << page.err;
    char iso[32];
    struct tm utc;
    gmtime_r(&c.instant, &utc);
    strftime(iso, sizeof(iso), "%Y-%m-%dT%H:%M:%SZ", &utc);
    EXPECT_NE(page.out.find("</pre>\n<p class=\"changed\">Last changed <time datetime=\"" +
                            std::string(iso) + "\">" + c.shown + "</time></p>\n"),
              std::string::npos)
        << c.tz << ": " << page.out.substr(page.out.find("<p class"), 120);
  }

  // The name, escaped, in the title and above the screen; UTF-8 as given.
  // (Wine hands a Windows program its arguments in the ANSI code page, so
  // there a title of bytes beyond ASCII is not the one given.)
  const bool ascii_arguments_only = ProgramsUnderWine();
  if (!ascii_arguments_only) {
    const RunResult named =
        RunLister(board, {"--format", "html", "--title", "Zoë's <Night> & \"Owl\" BBS"});
    ASSERT_EQ(named.exit_code, 0) << named.err;
    const std::string escaped = "Zoë&#39;s &lt;Night&gt; &amp; &quot;Owl&quot; BBS";
    EXPECT_NE(named.out.find("<title>" + escaped + ": the last callers</title>"),
              std::string::npos);
    EXPECT_NE(named.out.find("<h1 class=\"board\">" + escaped + "</h1>"), std::string::npos);
  }
  const RunResult short_form = RunLister(board, {"-f", "html", "-t", "Owl"});
  EXPECT_NE(short_form.out.find("<h1 class=\"board\">Owl</h1>"), std::string::npos);
  // The other formats are as they were without it.
  for (const char* format : {"text", "json", "csv", "ansi"}) {
    EXPECT_EQ(RunLister(board, {"--format", format, "--title=Owl"}).out,
              RunLister(board, {"--format", format}).out)
        << format;
  }

  // A name that is too long, or not printable UTF-8, is a bad command line.
  struct Bad {
    std::string title;
    std::string problem;
  };
  const Bad bad[] = {
      {std::string(121, 'x'), "the title is longer than 120 bytes"},
      {"Owl\x1b[2J", "the title is not printable UTF-8"},
      {"Owl\tBBS", "the title is not printable UTF-8"},
      {"Caf\xE9", "the title is not printable UTF-8"},         // Latin-1
      {"\xC0\xBCscript", "the title is not printable UTF-8"},  // an overlong '<'
      {"\xC2\x9B"
       "2J",
       "the title is not printable UTF-8"},  // C1's CSI
  };
  for (const Bad& b : bad) {
    const bool ascii = std::all_of(b.title.begin(), b.title.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii_arguments_only && !ascii) continue;
    const RunResult result = RunLister(board, {"--format", "html", "--title", b.title});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "caldex-list: --title: " + b.problem + " (try --help)\n");
  }
  // 120 bytes are taken.
  EXPECT_EQ(RunLister(board, {"--format", "html", "--title", std::string(120, 'x')}).exit_code, 0);

  // Without a list file, the page says so.
  fs::remove(board.Host(kListFile));
  const RunResult empty = RunLister(board, {"--format", "html"});
  EXPECT_NE(empty.out.find("</pre>\n<p class=\"changed\">No caller listed yet</p>\n"),
            std::string::npos);
}

TEST(ListerOutput, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
  TempBoard board;
  board.Write(kListFile, FileBytes(HostileRecords(3)));
  const std::string web = board.root() + "/www";
  fs::create_directories(web);
  const std::string page = web + "/last10.html";
  board.Write(page, "old page");
  const ino_t old_inode = fs::status(page).type() == fs::file_type::regular ? [&] {
    struct stat info;
    stat(page.c_str(), &info);
    return info.st_ino;
  }()
                                                                            : 0;
  const RunResult result = RunLister(board, {"--format", "html", "--output", page});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, "");
  const RunResult stdout_page = RunLister(board, {"--format", "html"});
  EXPECT_EQ(*board.Read(page), stdout_page.out);
  struct stat info;
  stat(page.c_str(), &info);
  EXPECT_NE(info.st_ino, old_inode) << "the page was rewritten in place";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(web)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"last10.html"});
  // A relative name is taken against the working directory.
  const RunResult relative = RunLister(board, {"--output=www/feed.json"});
  EXPECT_EQ(relative.exit_code, 0) << relative.err;
  EXPECT_EQ(board.Read(web + "/feed.json")->substr(0, 15), "{\n  \"modified\":");
}

TEST(ListerOutput, FailuresSayWhatAndExitNonZero) {
  TempBoard board;
  board.Write(kListFile, FileBytes(HostileRecords(2)));
  fs::create_directories(board.root() + "/locked");
  fs::create_directories(board.root() + "/adir");
  struct Case {
    std::vector<std::string> args;
    EnvPairs env;
    int exit_code;
    std::string message;
  };
  const std::string missing = board.root() + "/no/such/dir/x.json";
  const std::vector<Case> cases = {
      {{"--bogus"}, {}, 2, "caldex-list: --bogus: unknown option (try --help)\n"},
      {{"--format", "pdf"},
       {},
       2,
       "caldex-list: pdf: unknown format (text, json, csv, html or ansi) (try --help)\n"},
      {{"--format"}, {}, 2, "caldex-list: --format: needs a value (try --help)\n"},
      {{"--output="}, {}, 2, "caldex-list: --output=: needs a file name (try --help)\n"},
      {{"NODE1.CFG"},
       {},
       2,
       "caldex-list: NODE1.CFG: takes no arguments, only options (try --help)\n"},
      {{"--output", missing},
       {},
       1,
       "caldex-list: cannot write " + missing + ": No such file or directory\n"},
      {{"--output", board.root() + "/adir"},
       {},
       1,
       "caldex-list: cannot write " + board.root() + "/adir: Is a directory\n"},
      {{"--format", "json"},
       {{"CALDEX_DRIVE_C", ""}},
       1,
       "caldex-list: Drive C: is not mapped: set CALDEX_DRIVE_C to its host directory.\n"},
  };
  for (const Case& c : cases) {
    // On Windows the drive without its variable is the system's drive C.
    if (ProgramsUnderWine() && !c.env.empty()) continue;
    const RunResult result = RunLister(board, c.args, c.env);
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  // Nothing is left behind where the output could not go.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(board.root() + "/adir")) {
    names.push_back(entry.path().filename());
  }
  EXPECT_TRUE(names.empty());
  // A list that is no file is said too.
  fs::remove(board.Host(kListFile));
  fs::create_directories(board.Host(kListFile));
  const RunResult directory = RunLister(board, {});
  EXPECT_EQ(directory.exit_code, 1);
  EXPECT_EQ(directory.err, "caldex-list: C:\\TRIBBS\\MWORK\\CALDEX.DAT is not a regular file\n");
}

TEST(ListerOutput, HelpAndVersionGoToStandardOutput) {
  TempBoard board;
  const RunResult help = RunLister(board, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("Usage: caldex-list", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const RunResult version = RunLister(board, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("caldex-list [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
  // Without a terminal, the listing is JSON.
  const RunResult piped = RunLister(board, {});
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, "{\n  \"modified\": null,\n  \"callers\": []\n}\n");
}

}  // namespace
}  // namespace caldex::testing
