// caldex-ibbs's settings file, and the board layer's create-new write that
// puts its packets in place.
#include "ibbs/ibbs_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/board_file.h"

namespace caldex {
namespace {

TEST(IbbsSettings, ReadsEverySettingAndKeepsSendingOffUntilAsked) {
  IbbsSettings settings;
  SettingsProblem problem;
  ASSERT_TRUE(ParseIbbsSettings("# nothing set\n\n", &settings, &problem));
  EXPECT_FALSE(settings.sending);
  EXPECT_EQ(settings.area.view(), "FSX_DAT");
  EXPECT_EQ(settings.keep, 10u);
  EXPECT_EQ(settings.base_format, MessageBaseFormat::kJam);

  ASSERT_TRUE(
      ParseIbbsSettings("send = on\r\n"
                        "  board_name   =   The Night Owl  \r\n"
                        "board_address = bbs.example.net:2323\n"
                        "ftn_address = 21:1/101.2\n"
                        "uplink = 21:1/100\n"
                        "password = SECRET\n"
                        "area = FSX_DAT2\n"
                        "inbound = C:\\FTN\\IN\n"
                        "security = -5-255\n"
                        "door_file = C:\\TRIBBS\\NODE1\\TRIBBS.SYS\n"
                        "exclude = Sysop\n"
                        "exclude = Co Sysop\n"
                        "message_base = /srv/ftn/msg/FSX_DAT\n"
                        "base_format = msg\n"
                        "network_list = C:\\TRIBBS\\MWORK\\CALDEXNET.DAT\n"
                        "keep = 50\n",
                        &settings, &problem))
      << problem.line << ": " << problem.reason;
  EXPECT_TRUE(settings.sending);
  EXPECT_EQ(settings.board_name.view(), "The Night Owl");
  EXPECT_EQ(settings.address, (FtnAddress{21, 1, 101, 2}));
  EXPECT_EQ(settings.uplink, (FtnAddress{21, 1, 100, 0}));
  EXPECT_EQ(settings.area.view(), "FSX_DAT2");
  EXPECT_TRUE(settings.security_set);
  EXPECT_EQ(settings.lowest_security, -5);
  EXPECT_EQ(settings.highest_security, 255);
  EXPECT_EQ(settings.base_format, MessageBaseFormat::kMsg);
  EXPECT_EQ(settings.keep, 50u);
  EXPECT_TRUE(IsExcludedName(settings, "SYSOP"));
  EXPECT_TRUE(IsExcludedName(settings, "co sysop"));
  EXPECT_FALSE(IsExcludedName(settings, "Jane"));
}

TEST(IbbsSettings, SaysWhichLineIsWrongAndWhy) {
  struct Case {
    std::string text;
    size_t line;
    std::string_view reason;
  } cases[] = {
      {"send = yes\n", 1, "send takes on or off"},
      {"# ok\nboard_name\n", 2, "a setting is name = value"},
      {"colour = red\n", 1, "unknown setting"},
      {"ftn_address = 21:1\n", 1, "an FTN address is zone:net/node or zone:net/node.point"},
      {"password = TOOLONGPW\n", 1, "the value is too long"},
      {"area = FSX DAT\n", 1, "an area tag has no blanks"},
      {"security = 100-10\n", 1, "security takes LOWEST-HIGHEST"},
      {"keep = 0\n", 1, "keep takes 1 to 50"},
      {"keep = 51\n", 1, "keep takes 1 to 50"},
      {"base_format = hudson\n", 1, "base_format takes jam, msg or squish"},
      {"board_name = a\x1b[2Jb\n", 1, "a value holds a control byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    IbbsSettings settings;
    SettingsProblem problem;
    EXPECT_FALSE(ParseIbbsSettings(c.text, &settings, &problem));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_EQ(problem.reason, c.reason);
  }
  std::string many;
  for (size_t i = 0; i <= kMaxExcludedNames; ++i)
    many += "exclude = name" + std::to_string(i) + "\n";
  IbbsSettings settings;
  SettingsProblem problem;
  EXPECT_FALSE(ParseIbbsSettings(many, &settings, &problem));
  EXPECT_EQ(problem.reason, "too many excluded names");
}

TEST(CreateNewFileContents, PutsAWholeFileAtAFreeNameAndNeverReplacesOne) {
  char pattern[] = "/tmp/caldex-create-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const auto create = [&](const std::string& name, const std::string& bytes) {
    BoardEntry place;
    ResolvedPath resolved;
    EXPECT_TRUE(LocateBoardFile(dir + "/" + name, &place, &resolved));
    return CreateNewFileContents(place, reinterpret_cast<const uint8_t*>(bytes.data()),
                                 bytes.size());
  };
  const auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(create("0000abcd.pkt", "first"), CreateNewResult::kCreated);
  EXPECT_EQ(read("0000abcd.pkt"), "first");
  EXPECT_EQ(create("0000abcd.pkt", "second"), CreateNewResult::kExists);
  EXPECT_EQ(read("0000abcd.pkt"), "first");
  // A directory standing at the name takes it too.
  std::filesystem::create_directory(dir + "/0000abce.pkt");
  EXPECT_EQ(create("0000abce.pkt", "third"), CreateNewResult::kExists);
  // No temporary file is left behind.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace caldex
