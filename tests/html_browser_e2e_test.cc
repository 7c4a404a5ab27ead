// caldex-list's web page in a real browser: Debian's chromium, headless.
// The page's text as the browser parsed it equals the plain bulletin's rows
// in the ANSI bulletin's box, the board's name heads it and a line under it
// says when the list last changed in local time, a screenshot shows the ANSI
// bulletin's colours in the right cells, and the browser's network log shows
// that the page asked for nothing. Skipped when chromium is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board_fixture.h"
#include "tests/listing_expect.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

std::string FindChromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/lib/chromium/chromium"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// Runs headless chromium on `url` with `extra` flags in a fresh profile.
RunResult RunChromium(const std::string& chromium, const std::string& profile,
                      const std::vector<std::string>& extra, const std::string& url) {
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile};
  // Chromium's sandbox refuses to run as root.
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(url);
  return RunCommand(argv, {{"HOME", profile}}, profile, 60);
}

// An RGB picture from a PNG file: 8-bit RGB or RGBA, not interlaced.
struct Picture {
  size_t width = 0;
  size_t height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(size_t x, size_t y) const {
    const uint8_t* p = &rgb[(y * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

uint32_t BigEndian32(const std::string& bytes, size_t at) {
  return (uint32_t{static_cast<uint8_t>(bytes[at])} << 24) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(bytes[at + 2])} << 8) | static_cast<uint8_t>(bytes[at + 3]);
}

bool ReadPng(const std::string& file, Picture* picture) {
  if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  std::string compressed;
  int colour_type = -1;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = BigEndian32(file, at);
    const std::string type = file.substr(at + 4, 4);
    if (type == "IHDR") {
      picture->width = BigEndian32(file, at + 8);
      picture->height = BigEndian32(file, at + 12);
      if (file[at + 16] != 8 || file[at + 20] != 0) return false;  // 8 bits, no interlace
      colour_type = file[at + 17];
    } else if (type == "IDAT") {
      compressed += file.substr(at + 8, length);
    }
    at += 12 + length;
  }
  if (colour_type != 2 && colour_type != 6) return false;
  const size_t channels = colour_type == 2 ? 3 : 4;
  const size_t stride = picture->width * channels;
  std::vector<uint8_t> raw((stride + 1) * picture->height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                 compressed.size()) != Z_OK ||
      raw_size != raw.size()) {
    return false;
  }
  std::vector<uint8_t> previous(stride, 0);
  std::vector<uint8_t> line(stride);
  picture->rgb.clear();
  for (size_t y = 0; y < picture->height; ++y) {
    const uint8_t filter = raw[y * (stride + 1)];
    const uint8_t* in = &raw[y * (stride + 1) + 1];
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= channels ? line[x - channels] : 0;
      const int b = previous[x];
      const int c = x >= channels ? previous[x - channels] : 0;
      int predictor = 0;
      if (filter == 1) predictor = a;
      if (filter == 2) predictor = b;
      if (filter == 3) predictor = (a + b) / 2;
      if (filter == 4) {
        const int p = a + b - c;
        const int pa = std::abs(p - a);
        const int pb = std::abs(p - b);
        const int pc = std::abs(p - c);
        predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
      }
      line[x] = static_cast<uint8_t>(in[x] + predictor);
    }
    for (size_t x = 0; x < picture->width; ++x) {
      for (size_t k = 0; k < 3; ++k) picture->rgb.push_back(line[x * channels + k]);
    }
    previous = line;
  }
  return true;
}

// The sixteen PC colours as the page paints them.
const uint32_t kPalette[16] = {0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa,
                               0xaa5500, 0xaaaaaa, 0x555555, 0x5555ff, 0x55ff55, 0x55ffff,
                               0xff5555, 0xff55ff, 0xffff55, 0xffffff};

// The PC colour most of a region's pixels have exactly, black aside; -1 for none.
int MainColour(const Picture& picture, size_t x0, size_t x1, size_t y0, size_t y1) {
  std::map<int, int> counts;
  for (size_t y = y0; y < y1 && y < picture.height; ++y) {
    for (size_t x = x0; x < x1 && x < picture.width; ++x) {
      for (int colour = 1; colour < 16; ++colour) {
        if (picture.At(x, y) == kPalette[colour]) ++counts[colour];
      }
    }
  }
  int best = -1;
  for (const auto& [colour, count] : counts) {
    if (best < 0 || count > counts[best]) best = colour;
  }
  return best;
}

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
    lines.push_back(text.substr(start, at - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string Repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Requests the browser made on behalf of a file:// page, from its network log.
std::vector<std::string> PageRequests(const std::string& net_log) {
  const nlohmann::json log = nlohmann::json::parse(net_log);
  const int start_job = log.at("constants").at("logEventTypes").at("URL_REQUEST_START_JOB");
  std::vector<std::string> urls;
  for (const auto& event : log.at("events")) {
    if (event.at("type") != start_job || !event.contains("params")) continue;
    const auto& params = event["params"];
    if (params.value("network_isolation_key", "").find("file://") != std::string::npos) {
      urls.push_back(params.value("url", ""));
    }
  }
  return urls;
}

TEST(ListerWebPage, ShowsTheAnsiBulletinInABrowserAndLoadsNothing) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineZonesSkipReason;
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (Debian package chromium)";

  TempBoard board;
  board.Write("C:\\TRIBBS\\MWORK\\CALDEX.DAT",
              ListRecord(1, "Alice Martin", "Portland, OR", 2400, "09:58", "10:31") +
                  ListRecord(12, "O'Brien & <Sons>", "M\x9Anchen \"DE\"", 0, "10:02", "10:40") +
                  ListRecord(200, "<script>alert(1)</script>", "\xC9\xCD\xBB \xB0\xB1\xB2 \xE1",
                             14400, "11:00", "11:05"));
  // caldex adds a fourth caller and writes both bulletins.
  board.PrepareCaller(DropFile());
  ASSERT_EQ(board.Run({board.Host("C:\\NODE1\\CALDEX.CFG")}).exit_code, 0);
  const std::vector<std::string> plain = SplitLines(*board.Read("C:\\BULL\\LAST.TXT"), "\r\n");
  ASSERT_EQ(plain.size(), 8u + 4u);

  // The list last changed at 2026-07-01T12:34:56Z, 14:34 in Berlin's summer.
  const timespec changed[2] = {{1782909296, 0}, {1782909296, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, board.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT").c_str(), changed, 0),
            0);
  const std::string page = board.root() + "/last10.html";
  const RunResult listed =
      RunCommand({CALDEX_LISTER_BINARY, "--format", "html", "--output", page, "--title",
                  "The Night Owl <BBS> & Co."},
                 board.RunEnvironment({{"TZ", "Europe/Berlin"}}), board.root());
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const std::string url = "file://" + page;

  // The page as the browser parsed it, and what it asked the network for.
  const std::string profile = board.root() + "/profile";
  fs::create_directories(profile);
  const std::string net_log = board.root() + "/net.json";
  const RunResult dom =
      RunChromium(chromium, profile, {"--log-net-log=" + net_log, "--dump-dom"}, url);
  ASSERT_EQ(dom.exit_code, 0) << dom.err;
  std::smatch screen_match;
  ASSERT_TRUE(std::regex_search(dom.out, screen_match,
                                std::regex("<pre class=\"screen\"[^>]*>([^]*?)</pre>")))
      << dom.out;
  const std::string screen_text =
      DecodeHtmlText(std::regex_replace(screen_match[1].str(), std::regex("<[^>]*>"), ""));
  const std::vector<std::string> rows = SplitLines(screen_text, "\n");

  // Each screen row is the plain bulletin's row in the ANSI bulletin's box.
  const auto unicode = [](const std::string& cp437) { return ExpectedUtf8(cp437); };
  const std::string line78 = Repeat("─", 78);
  std::vector<std::string> expected = {
      "┌" + line78 + "┐", "│" + unicode(plain[2].substr(1)) + " │",
      "├" + line78 + "┤", "│" + unicode(plain[4]) + "│",
      "└" + line78 + "┘",
  };
  for (size_t i = 0; i < 4; ++i) expected.push_back(" " + unicode(plain[6 + i]));
  expected.push_back(Repeat("─", 80));
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(plain[1], " " + std::string(78, '-'));
  EXPECT_NE(rows[6].find("O'BRIEN & <SONS>"), std::string::npos);
  EXPECT_NE(rows[7].find("<SCRIPT>ALERT(1)</SCRIPT>"), std::string::npos);
  EXPECT_NE(rows[7].find("╔═╗ ░▒▓ ß"), std::string::npos);

  // The board's name in the window's title and above the screen, and the
  // time of the list's last change below it, as the browser parsed them.
  const auto element_text = [&dom](const std::string& pattern) {
    std::smatch match;
    if (!std::regex_search(dom.out, match, std::regex(pattern))) return std::string("(none)");
    return DecodeHtmlText(std::regex_replace(match[1].str(), std::regex("<[^>]*>"), ""));
  };
  EXPECT_EQ(element_text("<title>([^<]*)</title>"), "The Night Owl <BBS> & Co.: the last callers");
  EXPECT_EQ(element_text("<h1 class=\"board\">([^]*?)</h1>\\s*<pre"), "The Night Owl <BBS> & Co.");
  EXPECT_EQ(element_text("</pre>\\s*<p class=\"changed\">([^]*?)</p>"),
            "Last changed 2026-07-01 14:34 CEST");
  EXPECT_NE(dom.out.find("<time datetime=\"2026-07-01T12:34:56Z\">"), std::string::npos);

  // Nothing in the page can load anything: no element that fetches, no
  // address, and a policy that forbids loading.
  const std::regex fetching(
      "<(script|link|img|iframe|object|embed|source|video|audio|base|form|"
      "input|svg)\\b|\\b(src|href|srcset|poster|action)=|url\\(|@import",
      std::regex::icase);
  EXPECT_FALSE(std::regex_search(dom.out, fetching));
  EXPECT_NE(dom.out.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                         "'none'"),
            std::string::npos);
  EXPECT_EQ(PageRequests(ReadFile(net_log)), std::vector<std::string>{});

  // The same log does show a page that loads from elsewhere.
  const std::string loading_page = board.root() + "/loading.html";
  std::ofstream(loading_page) << "<!DOCTYPE html><link rel=\"stylesheet\" "
                                 "href=\"http://caldex.invalid/x.css\"><p>x</p>";
  const std::string control_log = board.root() + "/control.json";
  const std::string control_profile = board.root() + "/control-profile";
  fs::create_directories(control_profile);
  ASSERT_EQ(RunChromium(chromium, control_profile, {"--log-net-log=" + control_log, "--dump-dom"},
                        "file://" + loading_page)
                .exit_code,
            0);
  EXPECT_EQ(PageRequests(ReadFile(control_log)),
            std::vector<std::string>{"http://caldex.invalid/x.css"});

  // A screenshot: the colours the ANSI bulletin gives each part of a row. The
  // board's name takes the page's first 16 pixels, then come the screen's
  // rows, 16 pixels high each; the cells' width comes from the top box row,
  // whose corners stand in the middle of columns 0 and 79.
  const std::string shot = board.root() + "/shot.png";
  const std::string shot_profile = board.root() + "/shot-profile";
  fs::create_directories(shot_profile);
  const RunResult shot_run = RunChromium(chromium, shot_profile,
                                         {"--hide-scrollbars", "--force-device-scale-factor=1",
                                          "--window-size=800,320", "--screenshot=" + shot},
                                         url);
  ASSERT_EQ(shot_run.exit_code, 0) << shot_run.err;
  Picture picture;
  ASSERT_TRUE(ReadPng(ReadFile(shot), &picture));
  size_t left = picture.width;
  size_t right = 0;
  for (size_t y = 16; y < 32; ++y) {
    for (size_t x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) == kPalette[11]) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_LT(left, right) << "no cyan box row under the board's name";
  const double cell = (right - left) / 79.0;
  const double origin = left - cell / 2;
  const auto colour_at = [&](size_t row, size_t first_column, size_t last_column) {
    return MainColour(picture, static_cast<size_t>(origin + first_column * cell),
                      static_cast<size_t>(origin + (last_column + 1) * cell), (row + 1) * 16,
                      (row + 1) * 16 + 16);
  };
  struct Cells {
    size_t row, first, last;
    int colour;
    const char* what;
  };
  const Cells checks[] = {
      {0, 1, 78, 11, "top box row"},
      {1, 2, 30, 10, "title"},
      {1, 40, 77, 13, "credit"},
      {3, 2, 78, 9, "column headings"},
      {4, 1, 78, 11, "box bottom"},
      {5, 2, 2, 12, "node"},
      {5, 7, 18, 15, "name"},
      {5, 33, 44, 10, "city"},
      {5, 59, 62, 13, "rate"},
      {5, 67, 77, 14, "times"},
      {7, 7, 31, 15, "a name of markup"},
      {9, 0, 79, 11, "closing rule"},
  };
  for (const Cells& c : checks) {
    EXPECT_EQ(colour_at(c.row, c.first, c.last), c.colour) << c.what;
  }
  // The name above in white, the time below in light grey; under that the
  // page is black: the table is there for screen readers only.
  EXPECT_EQ(MainColour(picture, 0, picture.width, 0, 16), 15) << "the board's name";
  EXPECT_EQ(MainColour(picture, 0, picture.width, 11 * 16, 12 * 16), 7) << "the time";
  EXPECT_EQ(MainColour(picture, 0, picture.width, 12 * 16, picture.height), -1);
}

}  // namespace
}  // namespace caldex::testing
