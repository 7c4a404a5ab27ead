// caldex-watch's command line.
#include "watcher/watch_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace caldex {
namespace {

OptionsOutcome Parse(std::vector<const char*> args, WatchOptions* options, std::string* error) {
  args.insert(args.begin(), "caldex-watch");
  LineBuilder line;
  const OptionsOutcome outcome =
      ParseWatchOptions(static_cast<int>(args.size()), args.data(), options, &line);
  *error = std::string(line.view());
  return outcome;
}

TEST(WatchOptionsTest, DirectoriesAndOptionsInAnyOrder) {
  static WatchOptions options;
  std::string error;
  ASSERT_EQ(Parse({"C:\\TRIBBS\\NODE1", "--timeout", "5", "/srv/node2", "--caldex=/opt/caldex"},
                  &options, &error),
            OptionsOutcome::kWatch);
  ASSERT_EQ(options.directory_count, 2u);
  EXPECT_STREQ(options.directories[0], "C:\\TRIBBS\\NODE1");
  EXPECT_STREQ(options.directories[1], "/srv/node2");
  EXPECT_EQ(options.timeout_seconds, 5);
  EXPECT_STREQ(options.caldex_path, "/opt/caldex");

  ASSERT_EQ(Parse({"D"}, &options, &error), OptionsOutcome::kWatch);
  EXPECT_EQ(options.timeout_seconds, kDefaultRunTimeoutSeconds);
  EXPECT_EQ(options.caldex_path, nullptr);

  ASSERT_EQ(Parse({"--caldex", "/c", "--", "--odd-dir", "--help"}, &options, &error),
            OptionsOutcome::kWatch);
  ASSERT_EQ(options.directory_count, 2u);
  EXPECT_STREQ(options.directories[0], "--odd-dir");
}

TEST(WatchOptionsTest, TheAfterRunCommandAndItsTimeout) {
  static WatchOptions options;
  std::string error;
  ASSERT_EQ(Parse({"D"}, &options, &error), OptionsOutcome::kWatch);
  EXPECT_EQ(options.then_command, nullptr);
  EXPECT_EQ(options.then_timeout_seconds, kDefaultThenTimeoutSeconds);
  ASSERT_EQ(Parse({"--then", "caldex-list --output x", "--then-timeout=7", "D"}, &options, &error),
            OptionsOutcome::kWatch);
  EXPECT_STREQ(options.then_command, "caldex-list --output x");
  EXPECT_EQ(options.then_timeout_seconds, 7);
  ASSERT_EQ(Parse({"--then=a --then b", "D"}, &options, &error), OptionsOutcome::kWatch);
  EXPECT_STREQ(options.then_command, "a --then b");
  EXPECT_EQ(options.directory_count, 1u);
  // An empty command, as the service passes an unset setting, is none.
  for (const char* empty : {"--then=", "--then"}) {
    std::vector<const char*> args = {empty, "D"};
    if (std::string(empty) == "--then") args.insert(args.begin() + 1, "");
    ASSERT_EQ(Parse(args, &options, &error), OptionsOutcome::kWatch) << empty;
    EXPECT_EQ(options.then_command, nullptr) << empty;
  }
}

TEST(WatchOptionsTest, HelpVersionAndMistakes) {
  static WatchOptions options;
  std::string error;
  EXPECT_EQ(Parse({"D", "--help"}, &options, &error), OptionsOutcome::kHelp);
  EXPECT_EQ(Parse({"--version"}, &options, &error), OptionsOutcome::kVersion);
  const std::vector<std::pair<std::vector<const char*>, std::string>> mistakes = {
      {{}, "no directory to watch (try --help)"},
      {{"--timeout", "0", "D"}, "--timeout needs a whole number of seconds from 1 to 86400"},
      {{"--timeout=86401", "D"}, "--timeout needs a whole number of seconds from 1 to 86400"},
      {{"--timeout", "1.5", "D"}, "--timeout needs a whole number of seconds from 1 to 86400"},
      {{"--timeout", "99999999999999999999", "D"},
       "--timeout needs a whole number of seconds from 1 to 86400"},
      {{"D", "--timeout"}, "--timeout needs a whole number of seconds from 1 to 86400"},
      {{"--caldex"}, "--caldex needs the path of the caldex to run"},
      {{"--caldexx", "D"}, "unknown option --caldexx (try --help)"},
      {{"D", ""}, "an empty directory name"},
      {{"D", "--then"}, "--then needs a command to run after each run that changed the list"},
      {{"--then-timeout", "0", "D"},
       "--then-timeout needs a whole number of seconds from 1 to 86400"},
      {{"--thenx", "D"}, "unknown option --thenx (try --help)"},
  };
  for (const auto& [args, message] : mistakes) {
    EXPECT_EQ(Parse(args, &options, &error), OptionsOutcome::kError) << message;
    EXPECT_EQ(error, message);
  }
  std::vector<const char*> many(kMaxWatchedDirectories + 1, "D");
  EXPECT_EQ(Parse(many, &options, &error), OptionsOutcome::kError);
  EXPECT_EQ(error, "at most 64 directories");
  many.pop_back();
  EXPECT_EQ(Parse(many, &options, &error), OptionsOutcome::kWatch);
}

// Without directories, the line tells a service's empty or misspelt
// setting from a bare command line.
TEST(WatchOptionsTest, NoDirectoryNamesTheSettingThatWasEmpty) {
  const std::string settings =
      " (the settings caldex-watch reads: CALDEX_DRIVE_C and the other drives, "
      "CALDEX_WATCH_DIRECTORIES, CALDEX_WATCH_OPTIONS, CALDEX_WATCH_THEN, CALDEX_WATCH_WRITABLE)";
  const std::vector<std::pair<std::vector<const char*>, std::string>> cases = {
      {{}, "no directory to watch (try --help)"},
      {{"HOME=/home/bbs", "CALDEX_DRIVE_C=/srv/bbs/c", "CALDEX_LOCK_TIMEOUT=5"},
       "no directory to watch (try --help)"},
      // The example settings, their directories left empty.
      {{"CALDEX_DRIVE_C=/srv/bbs/c",
        "CALDEX_WATCH_DIRECTORIES=", "CALDEX_WATCH_OPTIONS=", "CALDEX_WATCH_THEN="},
       "no directory to watch: CALDEX_WATCH_DIRECTORIES is empty" + settings},
      {{"CALDEX_WATCH_DIRECTORIES= \t "},
       "no directory to watch: CALDEX_WATCH_DIRECTORIES is empty" + settings},
      // A misspelt name: the setting the units expand is unset.
      {{"CALDEX_DRIVE_C=/srv/bbs/c", "CALDEX_WATCH_DIRECTORY=C:/TRIBBS/NODE1",
        "CALDEX_WATCH_OPTIONS="},
       "no directory to watch: CALDEX_WATCH_DIRECTORIES is not set" + settings +
           "; CALDEX_WATCH_DIRECTORY is not one of them"},
      {{"CALDEX_DIRECTORIES=C:/TRIBBS/NODE1", "CALDEX_DRIVE_C=/srv/bbs/c"},
       "no directory to watch: CALDEX_WATCH_DIRECTORIES is not set" + settings +
           "; CALDEX_DIRECTORIES is not one of them"},
      // The setting holds directories, yet none came: a start by hand.
      {{"CALDEX_WATCH_DIRECTORIES=C:/TRIBBS/NODE1"}, "no directory to watch (try --help)"},
  };
  for (const auto& [variables, expected] : cases) {
    std::vector<const char*> environment = variables;
    environment.push_back(nullptr);
    static WatchOptions options;
    std::vector<const char*> args = {"caldex-watch", "--then="};
    LineBuilder line;
    EXPECT_EQ(ParseWatchOptions(static_cast<int>(args.size()), args.data(), &options, &line,
                                environment.data()),
              OptionsOutcome::kError);
    EXPECT_EQ(line.view(), expected);
  }
}

// The places outside the drives that runs may write: the option, as often
// as given, then CALDEX_WATCH_WRITABLE's places split at ':'.
TEST(WatchOptionsTest, PlacesOutsideTheDrivesFromTheOptionAndTheVariable) {
  static WatchOptions options;
  std::string error;
  struct Case {
    std::vector<const char*> args;
    const char* variable;             // nullptr: unset
    std::vector<std::string> places;  // with kWatch
    std::string error;                // empty: kWatch
  };
  const std::vector<Case> cases = {
      {{"D"}, nullptr, {}, ""},
      {{"D"}, "", {}, ""},
      {{"--also-writable", "/var/www/bbs", "D", "--also-writable=/srv/x"},
       nullptr,
       {"/var/www/bbs", "/srv/x"},
       ""},
      {{"--also-writable", "/a", "D"}, "/b::/c:", {"/a", "/b", "/c"}, ""},
      {{"--also-writable", "www", "D"},
       nullptr,
       {},
       "--also-writable and CALDEX_WATCH_WRITABLE take absolute host directories, not www"},
      {{"D"},
       "/b:rel",
       {},
       "--also-writable and CALDEX_WATCH_WRITABLE take absolute host directories, not rel"},
      {{"D", "--also-writable"},
       nullptr,
       {},
       "--also-writable needs a host directory that runs may write outside the drives"},
      {{"D"},
       "/1:/2:/3:/4:/5:/6:/7:/8:/9:/10:/11:/12:/13:/14:/15:/16:/17",
       {},
       "at most 16 places that runs may write outside the drives"},
  };
  for (const Case& c : cases) {
    if (c.variable == nullptr) {
      unsetenv("CALDEX_WATCH_WRITABLE");
    } else {
      setenv("CALDEX_WATCH_WRITABLE", c.variable, 1);
    }
    const OptionsOutcome outcome = Parse(c.args, &options, &error);
    EXPECT_EQ(error, c.error) << (c.variable ? c.variable : "");
    if (!c.error.empty()) continue;
    ASSERT_EQ(outcome, OptionsOutcome::kWatch);
    std::vector<std::string> places(options.writable, options.writable + options.writable_count);
    EXPECT_EQ(places, c.places);
    EXPECT_EQ(options.directory_count, 1u);
  }
  unsetenv("CALDEX_WATCH_WRITABLE");
}

}  // namespace
}  // namespace caldex
