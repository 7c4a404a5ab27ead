// caldex's options for a call taken by CALDEX.COM: how they are read, and a
// configuration name expanded against the DOS directory of the call.
#include "updater/run_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace caldex {
namespace {

TEST(RunOptionsTest, ANameExpandsAgainstTheDosDirectoryAsDosWould) {
  struct Case {
    std::string directory;
    std::string argument;
    std::string joined;
  };
  const std::vector<Case> cases = {
      {"C:\\TRIBBS", "CALDEX\\NODE1.CFG", "C:\\TRIBBS\\CALDEX\\NODE1.CFG"},
      {"C:\\TRIBBS", "..\\NODE1.CFG", "C:\\TRIBBS\\..\\NODE1.CFG"},
      {"C:\\", "NODE1.CFG", "C:\\NODE1.CFG"},
      {"C:\\TRIBBS", "\\CFG\\NODE1.CFG", "C:\\CFG\\NODE1.CFG"},
      {"D:\\BBS", "/CFG/NODE1.CFG", "D:/CFG/NODE1.CFG"},
      {"C:\\TRIBBS", "C:NODE1.CFG", "C:\\TRIBBS\\NODE1.CFG"},
      {"c:\\TRIBBS", "C:NODE1.CFG", "c:\\TRIBBS\\NODE1.CFG"},
      {"C:\\TRIBBS", "D:NODE1.CFG", "D:\\NODE1.CFG"},
      {"C:\\TRIBBS", "D:\\X\\NODE1.CFG", "D:\\X\\NODE1.CFG"},
      // From DOS, a name with slashes is a DOS name too.
      {"C:\\TRIBBS", "/srv/bbs/node1.cfg", "C:/srv/bbs/node1.cfg"},
      {"", "NODE1.CFG", "NODE1.CFG"},
  };
  for (const Case& c : cases) {
    char out[160];
    const size_t length = JoinDosDirectory(c.directory, c.argument, out, sizeof(out));
    EXPECT_EQ(std::string(out, length), c.joined) << c.directory << " " << c.argument;
  }
  char small[8];
  EXPECT_EQ(std::string(small, JoinDosDirectory("C:\\TRIBBS", "A.CFG", small, sizeof(small))),
            "C:\\TRIBB");
}

RunOptions Parse(std::vector<const char*> words) {
  words.insert(words.begin(), "caldex");
  return ParseRunOptions(static_cast<int>(words.size()), words.data());
}

TEST(RunOptionsTest, OptionsComeBeforeTheConfigurationFile) {
  RunOptions options = Parse({"C:\\NODE1.CFG"});
  EXPECT_EQ(options.config_index, 1);
  EXPECT_FALSE(options.has_logoff_time);
  EXPECT_TRUE(options.drop_file.empty());
  EXPECT_TRUE(options.dos_directory.empty());

  options = Parse({"--dos-directory", "C:\\TRIBBS", "--logoff-time", "23:59", "--drop-file",
                   "/tmp/x.sys", "NODE1.CFG", "--logoff-time"});
  EXPECT_TRUE(options.error.empty()) << options.error.view();
  EXPECT_EQ(options.config_index, 7);
  EXPECT_EQ(options.logoff_time.view(), "23:59");
  EXPECT_EQ(options.drop_file, "/tmp/x.sys");
  EXPECT_EQ(options.dos_directory, "C:\\TRIBBS");

  // "--" ends the options; an unknown word is the configuration file.
  EXPECT_EQ(Parse({"--", "--logoff-time"}).config_index, 2);
  EXPECT_EQ(Parse({"--logoff", "09:00"}).config_index, 1);
  EXPECT_EQ(Parse({}).config_index, 1);
}

// Only an option's whole name, with its value as the next word, is an
// option: an abbreviation, "--name=value", a short or an unknown option is
// the configuration file, as a DOS path may begin with anything.
TEST(RunOptionsTest, OnlyWholeNamesAreOptions) {
  struct Case {
    std::vector<const char*> words;
    int config_index;
  };
  const std::vector<Case> cases = {
      {{"--logoff-time=09:00", "A.CFG"}, 1},
      {{"--drop", "/tmp/x.sys", "A.CFG"}, 1},
      {{"--d", "C:\\TRIBBS", "A.CFG"}, 1},
      {{"--logoff-time", "09:00", "--dos", "C:\\TRIBBS"}, 3},
      {{"-l", "09:00"}, 1},
      {{"-xy", "A.CFG"}, 1},
      {{"-", "A.CFG"}, 1},
      {{"---", "A.CFG"}, 1},
      {{"--help"}, 1},
      {{"--drop-file", "--", "A.CFG"}, 3},
      {{"--logoff-time", "09:00", "--", "--", "A.CFG"}, 4},
  };
  for (const Case& c : cases) {
    const RunOptions options = Parse(c.words);
    EXPECT_TRUE(options.error.empty()) << c.words[0] << ": " << options.error.view();
    EXPECT_EQ(options.config_index, c.config_index) << c.words[0];
  }
  // A value is the next word whatever it begins with.
  EXPECT_EQ(Parse({"--drop-file", "--logoff-time", "A.CFG"}).drop_file, "--logoff-time");
}

TEST(RunOptionsTest, ABadOptionIsOneLine) {
  struct Case {
    std::vector<const char*> words;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"--logoff-time"}, "caldex: --logoff-time needs a value"},
      {{"--logoff-time", "24:00", "A.CFG"},
       "caldex: --logoff-time takes a time HH:MM, 00:00 to 23:59"},
      {{"--logoff-time", "9:00", "A.CFG"},
       "caldex: --logoff-time takes a time HH:MM, 00:00 to 23:59"},
      {{"--logoff-time", "09:60", "A.CFG"},
       "caldex: --logoff-time takes a time HH:MM, 00:00 to 23:59"},
      {{"--logoff-time", "09:00:00", "A.CFG"},
       "caldex: --logoff-time takes a time HH:MM, 00:00 to 23:59"},
      {{"--logoff-time", "09:00", "--logoff-time", "10:00", "A.CFG"},
       "caldex: --logoff-time is given twice"},
      {{"--drop-file", "A.SYS", "--drop-file"}, "caldex: --drop-file is given twice"},
      {{"--dos-directory"}, "caldex: --dos-directory needs a value"},
      {{"--drop-file", "", "A.CFG"}, "caldex: --drop-file needs a value"},
      {{"--dos-directory", "TRIBBS", "A.CFG"},
       "caldex: --dos-directory takes a DOS directory such as C:\\TRIBBS"},
      {{"--dos-directory", "C:", "A.CFG"},
       "caldex: --dos-directory takes a DOS directory such as C:\\TRIBBS"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.words).error.view(), c.line) << c.words[0];
  }
}

}  // namespace
}  // namespace caldex
