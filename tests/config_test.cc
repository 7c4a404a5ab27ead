#include "updater/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex {
namespace {

Config Parse(const std::string& text) {
  TextReader reader(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  Config config;
  ParseConfig(&reader, &config);
  return config;
}

TEST(ParseConfig, ReadsEveryField) {
  const std::string long_door(90, 'D');
  const Config config =
      Parse(long_door + "\r\n$A\r\n65636\r\naliases\r\nfd off\r\n" +
            "C:\\BULL\\LAST.TXT\r\nC:\\BULL\\LAST.ANS\r\nline 8 is never read\r\n");
  EXPECT_EQ(config.door_directory.view(), std::string(80, 'D'));
  EXPECT_EQ(config.min_security, 10);
  EXPECT_EQ(config.max_security, 100);  // 65636 wraps to its low 16 bits
  EXPECT_EQ(config.name_mode.view(), "alias");
  EXPECT_EQ(config.last_call_directory.view(), "fd off");
  EXPECT_EQ(config.plain_bulletin_path.view(), "C:\\BULL\\LAST.TXT");
  EXPECT_EQ(config.ansi_bulletin_path.view(), "C:\\BULL\\LAST.ANS");
}

// Notepad's "UTF-8 with BOM": the mark before line 1 is not part of it; a
// mark anywhere else is left as it is.
TEST(ParseConfig, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  EXPECT_EQ(Parse(mark + "C:\\NODE1\r\n5\r\n").door_directory.view(), "C:\\NODE1");
  EXPECT_EQ(Parse(mark).door_directory.view(), "");
  EXPECT_EQ(Parse(mark.substr(0, 2) + "C:\\N\r\n").door_directory.view(),
            mark.substr(0, 2) + "C:\\N");
  const Config marked_later = Parse("C:\\N\r\n" + mark + "10\r\n");
  EXPECT_EQ(marked_later.door_directory.view(), "C:\\N");
  EXPECT_EQ(marked_later.min_security, 0);
}

TEST(ParseConfig, MissingLinesAreEmptyOrZero) {
  const Config config = Parse("C:\\NODE1\n-5\n");
  EXPECT_EQ(config.door_directory.view(), "C:\\NODE1");
  EXPECT_EQ(config.min_security, -5);
  EXPECT_EQ(config.max_security, 0);
  EXPECT_TRUE(config.name_mode.empty());
  EXPECT_TRUE(config.ansi_bulletin_path.empty());
}

TEST(ParseConfig, LettersOnANumberLineReadAsZeroAndDoNotShiftLaterLines) {
  const Config config = Parse("C:\\N\r\nten\r\n20x\r\nNAME\r\nC:\\FD\r\n");
  EXPECT_EQ(config.min_security, 0);
  EXPECT_EQ(config.max_security, 20);
  EXPECT_EQ(config.name_mode.view(), "NAME");
  EXPECT_EQ(config.last_call_directory.view(), "C:\\FD");
}

// Every way the configuration cannot be read comes back as the line the run
// shows, and nothing is shown or ended here.
TEST(ReadConfigArgument, SaysWhyTheConfigurationCannotBeRead) {
  testing::MappedBoard board;
  board.WriteStandardConfig();
  struct Case {
    std::string argument;
    const char* checked;  // CALDEX_WATCH_CONFIG, or nullptr
    bool file_error;
    std::string text;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"", nullptr, true, "NO CONFIG FILE SPECIFIED!", ""},
      {"C:\\NODE1\\none.cfg", nullptr, true, "C:\\NODE1\\NONE.CFG", ""},
      {"C:\\NODE1", nullptr, true, "C:\\NODE1", ""},
      {"D:\\X.CFG", nullptr, true, "D:\\X.CFG",
       "Drive D: is not mapped: set CALDEX_DRIVE_D to its host directory."},
      {"C:\\NODE1\\CALDEX.CFG", "1:2", false,
       "Configuration C:\\NODE1\\CALDEX.CFG is not the file caldex-watch checked, not run.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    if (c.checked != nullptr) setenv("CALDEX_WATCH_CONFIG", c.checked, 1);
    Config config;
    Failure failure;
    EXPECT_FALSE(ReadConfigArgument(c.argument, "", &config, &failure));
    unsetenv("CALDEX_WATCH_CONFIG");
    EXPECT_EQ(failure.is_file_error(), c.file_error);
    EXPECT_EQ(failure.text(), c.text);
    EXPECT_EQ(failure.detail(), c.detail);
  }
  Config config;
  Failure failure;
  EXPECT_TRUE(ReadConfigArgument("C:\\NODE1\\CALDEX.CFG", "", &config, &failure));
  EXPECT_EQ(config.plain_bulletin_path.view(), "C:\\BULL\\LAST.TXT");
}

TEST(JoinDosPath, CutsTheResultToEightyCharacters) {
  EXPECT_EQ(JoinDosPath(ConfigText("C:\\NODE1"), "\\TRIBBS.SYS").view(), "C:\\NODE1\\TRIBBS.SYS");
  const std::string joined(JoinDosPath(ConfigText(std::string(75, 'x')), "\\TRIBBS.SYS").view());
  EXPECT_EQ(joined, std::string(75, 'x') + "\\TRIB");
  // A host directory keeps the joined path a host path.
  EXPECT_EQ(JoinDosPath(ConfigText("/srv/bbs/node1"), "\\TRIBBS.SYS").view(),
            "/srv/bbs/node1/TRIBBS.SYS");
  EXPECT_EQ(JoinDosPath(ConfigText("/srv\\x"), "\\TRIBBS.SYS").view(), "/srv\\x\\TRIBBS.SYS");
}

}  // namespace
}  // namespace caldex
