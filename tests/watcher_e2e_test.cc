// End-to-end runs of the built caldex-watch on a temporary board tree, with
// the built caldex or, where a test needs a run of its own making, a small
// script in its place. The watcher runs as a sysop runs it, as the board's
// user: when the tests run as root, as uid 65534, which owns the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "list/caller_entry.h"
#include "tests/board_fixture.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;

// A killed process whose parent has gone stays a zombie until the system's
// first process reaps it, which a container's may do late or never; it runs
// no more all the same.
bool ProcessIsGone(pid_t pid) {
  if (kill(pid, 0) != 0) return true;
  std::ifstream stat_file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
  const size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0;
}
const std::string kListFile = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
const std::string kNode1 = "C:\\NODE1";
const std::string kNode2 = "C:\\NODE2";

std::vector<std::string> ListNames(const TempBoard& board) {
  const std::string bytes = board.Read(kListFile).value_or("");
  std::vector<std::string> names;
  for (size_t at = 0; at + kCallerEntrySize <= bytes.size(); at += kCallerEntrySize) {
    const auto length = static_cast<unsigned char>(bytes[at + 1]);
    names.push_back(bytes.substr(at + 2, length));
  }
  return names;
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.WriteUsers(9);
    fs::create_directories(board_.Host(kNode2));
    fs::create_directories(board_.Host("C:\\CFG"));
    board_.WriteConfig(
        {kNode1, "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
        "C:\\CFG\\NODE1.CFG");
    board_.WriteConfig(
        {kNode2, "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
        "C:\\CFG\\NODE2.CFG");
  }

  void Caller(const std::string& node_dir, const std::string& name, const std::string& record) {
    DropFile drop;
    drop.name = name;
    drop.record = record;
    board_.WriteDropFile(drop, node_dir);
  }

  // What the node's end-of-call batch file writes.
  void Request(const std::string& node_dir, const std::string& config,
               const std::string& name = "CALDEX.RUN") {
    board_.Write(node_dir + "\\" + name, config + "\r\n");
  }

  // Starts the watcher as the board's user, who owns the tree from now on.
  // The stand-ins and the --then commands write their notes and pages
  // beside the drive, a place named to the watcher as a sysop names a web
  // root.
  void StartWatcher(std::vector<std::string> args, const EnvPairs& env = {}) {
    StartWatcherAs(&watcher_, std::move(args), env);
  }
  void StartWatcherAs(BackgroundProcess* process, std::vector<std::string> args,
                      EnvPairs env = {}) {
    GiveToBoardUser(board_.root());
    args.insert(args.begin(), CALDEX_WATCHER_BINARY);
    const std::vector<std::string> as_user = AsBoardUser();
    args.insert(args.begin(), as_user.begin(), as_user.end());
    env.insert(env.begin(), {"CALDEX_WATCH_WRITABLE", board_.root()});
    ASSERT_TRUE(process->Start(args, board_.RunEnvironment(env), board_.root()));
  }

  // A request's argument for a stand-in caldex: a file C:\CFG\<word> that
  // passes as a configuration (root's, as the test writes it, or the
  // board's user's). Returns its DOS path.
  std::string Named(const std::string& word) {
    const std::string dos = "C:\\CFG\\" + word;
    board_.Write(dos, "C:\\NODE1\r\n");
    return dos;
  }

  // A stand-in for caldex: a shell script with this body, which finds the
  // request's argument in $1 and the DOS directory that the watcher passes
  // before it (--dos-directory D:\DIR) in $dos_directory.
  std::string FakeCaldex(const std::string& body) {
    const std::string path = board_.root() + "/fake-caldex";
    board_.Write(path, "#!/bin/sh\n[ \"$1\" = --dos-directory ] && dos_directory=$2 && shift 2\n" +
                           body + "\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  TempBoard board_;
  BackgroundProcess watcher_;
};

TEST_F(WatcherTest, RequestLeftWhileStoppedRunsAtStartAndIsRemoved) {
  fs::create_directories(board_.Host("C:\\TRIBBS\\MWORK"));
  Caller(kNode1, "EARLY BIRD", "1");
  Request(kNode1, "C:\\CFG\\NODE1.CFG", "caldex.run");
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("running caldex C:\\CFG\\NODE1.CFG", kWaitMs)) << watcher_.output();
  ASSERT_TRUE(watcher_.WaitFor("LASTCALL.FD File Not Found", kWaitMs)) << watcher_.output();
  watcher_.Gather(300);
  EXPECT_EQ(ListNames(board_), std::vector<std::string>{"EARLY BIRD"});
  EXPECT_FALSE(board_.Exists(kNode1 + "\\caldex.run"));
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CALDEX.$RN"));
  EXPECT_EQ(StopWatcher(watcher_), 0) << watcher_.output();
  // Each of the run's lines names the node; blank lines are left out.
  EXPECT_NE(
      watcher_.output().find(
          "C:\\NODE1: Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\n"
          "C:\\NODE1: File Error: C:\\FD\\LASTCALL.FD File Not Found, Creating New File...\n"),
      std::string::npos)
      << watcher_.output();
}

// The real caldex gets a configuration's name as one word, blanks, a
// quote and backslashes in it as they are: on Windows through the command
// line's quoting, which caldex.exe takes apart again.
TEST_F(WatcherTest, AConfigurationNameWithBlanksAndQuotesReachesCaldexWhole) {
  fs::create_directories(board_.Host("C:\\TRIBBS\\MWORK"));
  // Windows names hold no quote; Linux's may.
  const std::string name =
      ProgramsUnderWine() ? "C:\\CFG\\TWO  WORDS\\ X.CFG" : "C:\\CFG\\TWO  \"WORDS\\\" X.CFG";
  fs::create_directories(board_.Host(name).substr(0, board_.Host(name).rfind('/')));
  board_.WriteConfig(
      {kNode1, "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"}, name);
  Caller(kNode1, "SPACED OUT", "1");
  Request(kNode1, name);
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: listed SPACED OUT on node 1", kWaitMs))
      << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0) << watcher_.output();
}

TEST_F(WatcherTest, CallsOnTwoNodesAreListedInTheOrderTheyEnded) {
  StartWatcher({kNode1, board_.Host(kNode2)});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs, 2)) << watcher_.output();
  const std::vector<std::pair<std::string, std::string>> calls = {
      {kNode1, "ANN"}, {kNode2, "BOB"}, {kNode1, "CAROL"}, {kNode2, "DAVE"}};
  int record = 1;
  for (const auto& [node, name] : calls) {
    Caller(node, name, std::to_string(record++));
    Request(node, node == kNode1 ? "C:\\CFG\\NODE1.CFG" : "C:\\CFG\\NODE2.CFG");
    ASSERT_TRUE(watcher_.WaitFor("running caldex", kWaitMs, record - 1)) << watcher_.output();
    // The request is gone once the run has ended.
    for (int i = 0; i < 100 && board_.Exists(node + "\\CALDEX.$RN"); ++i) watcher_.Gather(20);
    watcher_.Gather(50);
  }
  EXPECT_EQ(ListNames(board_), (std::vector<std::string>{"ANN", "BOB", "CAROL", "DAVE"}))
      << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.Count(board_.Host(kNode2) + ": running caldex C:\\CFG\\NODE2.CFG"), 2);
}

// Anyone who can write a node's directory may ask for a run; the run is the
// watcher's user's all the same, whoever wrote the request.
TEST_F(WatcherTest, RequestsOfAnyUserRunAsTheWatchersUser) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to write requests as other users";
  constexpr uid_t kOther = 65533;
  chmod(board_.Host(kNode1).c_str(), 01777);
  const std::string caldex = FakeCaldex("echo \"${1##*\\\\} as $(id -u):$(id -g) $(id -G)\" >&2");
  const std::string by_other = Named("BY_OTHER");
  const std::string by_root = Named("BY_ROOT");
  // Given its owner before it is moved in, so that no watcher sees it first.
  auto request_by = [&](const std::string& argument, uid_t owner) {
    Request(kNode1, argument, "REQUEST.NEW");
    const std::string written = board_.Host(kNode1 + "\\REQUEST.NEW");
    ASSERT_EQ(chown(written.c_str(), owner, owner), 0);
    ASSERT_EQ(rename(written.c_str(), (board_.Host(kNode1) + "/CALDEX.RUN").c_str()), 0);
  };
  StartWatcher({kNode1, "--caldex", caldex});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  request_by(by_other, kOther);
  EXPECT_TRUE(watcher_.WaitFor("C:\\NODE1: BY_OTHER as 65534:65534 65534\n", kWaitMs))
      << watcher_.output();
  request_by(by_root, 0);
  EXPECT_TRUE(watcher_.WaitFor("C:\\NODE1: BY_ROOT as 65534:65534 65534\n", kWaitMs))
      << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.output().find("another user"), std::string::npos) << watcher_.output();
}

TEST_F(WatcherTest, RefusesToRunAsRoot) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineElevatedReason;
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start the watcher as root";
  const RunResult result = RunCommand({CALDEX_WATCHER_BINARY, kNode1}, board_.RunEnvironment(), "");
  EXPECT_EQ(result.exit_code, 2);
  // The systemd unit is named only where systemd runs this host.
  const bool systemd = access("/run/systemd/system", F_OK) == 0;
  EXPECT_EQ(result.err, systemd ? "caldex-watch: will not run as root: run it as the board's user "
                                  "(caldex-watch@USER.service)\n"
                                : "caldex-watch: will not run as root: run it as the board's user "
                                  "(see Without systemd in caldex-watch(1))\n");
  EXPECT_EQ(result.out, "");
}

// Each run ends with one journal line that says what came of it.
TEST_F(WatcherTest, EachRunSaysWhoWasListedOrWhyNobodyWas) {
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  struct Call {
    std::string name;
    std::string security;  // empty: no TRIBBS.SYS at all
    std::string said;
  };
  const std::vector<Call> calls = {
      {"ANNA ALDER", "10", "listed ANNA ALDER on node 1"},
      {"ANNA ALDER", "10", "not listed: the same caller again"},
      {"LOW LEVEL", "5", "not listed: the caller's security level is outside the node's range"},
      {"HIGH LEVEL", "101", "not listed: the caller's security level is outside the node's range"},
      // Refused: the request is kept aside, and the next one runs.
      {"", "", "not listed: refused (File Error: C:\\NODE1\\TRIBBS.SYS"},
      {"BERT BIRCH", "100", "listed BERT BIRCH on node 1"},
  };
  int runs = 0;
  for (const Call& call : calls) {
    if (call.security.empty()) {
      fs::remove(board_.Host(kNode1 + "\\TRIBBS.SYS"));
    } else {
      DropFile drop;
      drop.name = call.name;
      drop.security = call.security;
      board_.WriteDropFile(drop, kNode1);
    }
    Request(kNode1, "C:\\CFG\\NODE1.CFG");
    ++runs;
    EXPECT_TRUE(watcher_.WaitFor("C:\\NODE1: " + call.said, kWaitMs,
                                 watcher_.Count("C:\\NODE1: " + call.said) + 1))
        << call.said << "\n"
        << watcher_.output();
    for (int i = 0; i < 100 && board_.Exists(kNode1 + "\\CALDEX.$RN"); ++i) watcher_.Gather(20);
  }
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.Count("C:\\NODE1: listed ") + watcher_.Count("C:\\NODE1: not listed: "), runs)
      << watcher_.output();
}

TEST_F(WatcherTest, HostileRequestsAreSaidOnceAndNeverRun) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineFifoLinkReason;
  const std::string marker = board_.root() + "/ran";
  const std::string caldex = FakeCaldex("echo \"$1\" >>'" + marker + "'");
  const std::string node = board_.Host(kNode1);
  board_.Write(node + "/CALDEX.RUN", "");
  board_.Write(node + "/Caldex.Run", std::string(1 << 20, 'A'));
  board_.Write(node + "/caldex.run", std::string("C:\\CFG\\NODE1.CFG\r\n\0\x01\x02", 21));
  board_.Write(node + "/CALDEX.run", "C:\\CFG\\NO\x1b[2JDE1.CFG\r\n");
  fs::create_directory(node + "/caldex.RUN");
  ASSERT_EQ(mkfifo((node + "/CALdex.run").c_str(), 0644), 0);
  fs::create_symlink(board_.Host("C:\\CFG\\NODE1.CFG"), node + "/CALDex.run");
  StartWatcher({kNode1, "--caldex", caldex});
  const std::vector<std::string> lines = {
      "C:\\NODE1: CALDEX.RUN is empty, not run\n",
      "C:\\NODE1: Caldex.Run is longer than 4096 bytes, not run\n",
      "C:\\NODE1: caldex.run holds binary data, not run\n",
      "C:\\NODE1: CALDEX.run holds binary data, not run\n",
      "C:\\NODE1: caldex.RUN is a directory, not run\n",
      "C:\\NODE1: CALdex.run is a FIFO, not run\n",
      "C:\\NODE1: CALDex.run is a symbolic link, not run\n",
  };
  for (const std::string& line : lines) {
    EXPECT_TRUE(watcher_.WaitFor(line, kWaitMs)) << line << watcher_.output();
  }
  // A good request afterwards makes the directory be looked through again
  // (twice: when it is written and after its run); the hostile ones are
  // not said again: each was kept aside for the sysop, under a name that is
  // never run, but the empty one, which may be a request still being
  // written, stays until it changes.
  board_.Write(node + "/CALDEX.RU~", "not a request\r\n");
  Request(kNode2, "C:\\CFG\\NODE2.CFG");
  fs::rename(board_.Host(kNode2 + "\\CALDEX.RUN"), node + "/cALDEX.RUN");
  ASSERT_TRUE(watcher_.WaitFor("running caldex", kWaitMs)) << watcher_.output();
  for (int i = 0; i < 100 && board_.Exists(node + "/CALDEX.$RN"); ++i) watcher_.Gather(20);
  watcher_.Gather(300);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  for (const std::string& line : lines) EXPECT_EQ(watcher_.Count(line), 1) << line;
  EXPECT_EQ(watcher_.Count("running caldex"), 1) << watcher_.output();
  EXPECT_EQ(board_.Read(marker).value_or(""), "C:\\CFG\\NODE2.CFG\n");
  EXPECT_EQ(board_.Read(node + "/CALDEX.RUN").value_or("gone"), "");
  for (const char* name :
       {"Caldex.Run", "caldex.run", "CALDEX.run", "caldex.RUN", "CALdex.run", "CALDex.run"}) {
    EXPECT_FALSE(board_.Exists(node + "/" + name)) << name;
  }
  size_t kept = 0;
  bool big_kept = false;
  for (const char* name : {"CALDEX.REF", "CALDEX.R01", "CALDEX.R02", "CALDEX.R03", "CALDEX.R04",
                           "CALDEX.R05", "CALDEX.R06"}) {
    const fs::path path = node + "/" + name;
    if (!fs::exists(fs::symlink_status(path))) continue;
    ++kept;
    const std::string line = std::string(" kept as ") + name;
    EXPECT_EQ(
        watcher_.Count(line + "; once its cause is mended, rename it to CALDEX.RUN to run it"), 1)
        << name << "\n"
        << watcher_.output();
    if (fs::is_regular_file(fs::symlink_status(path)) && fs::file_size(path) == size_t{1} << 20) {
      big_kept = true;
    }
  }
  EXPECT_EQ(kept, 6u) << watcher_.output();
  EXPECT_TRUE(big_kept);
}

TEST_F(WatcherTest, ArgumentReachesCaldexAsOneWordWithPlainScreenLines) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string caldex = FakeCaldex(
      "printf '\\033[2J\\033[0;91;40mFile Error: \\033[KX\\a\\r\\n' >&2\n"
      "printf 'dos_directory=[%s] argument=[%s] count=%s\\n' \"$dos_directory\" \"$1\" \"$#\" >&2\n"
      "printf 'NO_COLOR=%s CLICOLOR_FORCE=%s\\n' \"$NO_COLOR\" \"${CLICOLOR_FORCE-unset}\" >&2\n"
      "printf 'TOKEN=%s LD_LIBRARY_PATH=%s\\n' \"${TOKEN-unset}\" \"${LD_LIBRARY_PATH-unset}\" "
      ">&2\n"
      "printf 'LOCK=%s TZ=%s LC_TIME=%s\\n' \"$CALDEX_LOCK_TIMEOUT\" \"$TZ\" \"$LC_TIME\" >&2\n"
      "printf 'CHECKED=%s\\n' \"${CALDEX_WATCH_CONFIG:+set}\" >&2\n"
      "printf 'stdout is not relayed\\n'\n"
      "printf 'last line without end \\351' >&2");
  const std::string hostile = "C:\\CFG\\A B.CFG; touch PWNED $(touch PWNED2) `touch PWNED3`";
  EXPECT_EQ(Named(hostile.substr(7)), hostile);
  Request(kNode1, hostile);
  StartWatcher({kNode1, "--caldex", caldex}, {{"CLICOLOR_FORCE", "1"},
                                              {"NO_COLOR", ""},
                                              {"TOKEN", "secret"},
                                              {"LD_LIBRARY_PATH", "/tmp"},
                                              {"CALDEX_LOCK_TIMEOUT", "3"},
                                              {"LC_TIME", "C"},
                                              {"CALDEX_WATCH_CONFIG", "1:2"}});
  ASSERT_TRUE(watcher_.WaitFor("last line without end", kWaitMs)) << watcher_.output();
  watcher_.Gather(200);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  const std::string& out = watcher_.output();
  EXPECT_NE(out.find("C:\\NODE1: File Error: X\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C:\\NODE1: dos_directory=[C:\\NODE1] argument=[" + hostile + "] count=1\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("C:\\NODE1: NO_COLOR=1 CLICOLOR_FORCE=unset\n"), std::string::npos) << out;
  // Only what a run needs passes from the watcher's environment.
  EXPECT_NE(out.find("C:\\NODE1: TOKEN=unset LD_LIBRARY_PATH=unset\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C:\\NODE1: LOCK=3 TZ=UTC LC_TIME=C\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C:\\NODE1: CHECKED=set\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C:\\NODE1: last line without end ?\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("stdout is not relayed"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(out.find('\a'), std::string::npos);
  EXPECT_EQ(out.find('\r'), std::string::npos);
  for (const char* name : {"PWNED", "PWNED2", "PWNED3"}) {
    EXPECT_FALSE(board_.Exists(board_.root() + "/" + name)) << name;
  }
}

TEST_F(WatcherTest, RequestWrittenDuringARunIsRunAfterIt) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string marker = board_.root() + "/ran";
  const std::string caldex = FakeCaldex("echo \"start ${1##*\\\\}\" >>'" + marker +
                                        "'; sleep 1; echo \"end ${1##*\\\\}\" >>'" + marker + "'");
  StartWatcher({kNode1, "--caldex", caldex});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  Request(kNode1, Named("FIRST"));
  ASSERT_TRUE(watcher_.WaitFor("running caldex C:\\CFG\\FIRST", kWaitMs)) << watcher_.output();
  Request(kNode1, Named("SECOND"));
  ASSERT_TRUE(watcher_.WaitFor("running caldex C:\\CFG\\SECOND", kWaitMs)) << watcher_.output();
  for (int i = 0;
       i < 200 && board_.Read(marker).value_or("").find("end SECOND") == std::string::npos; ++i) {
    watcher_.Gather(20);
  }
  watcher_.Gather(100);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(board_.Read(marker).value_or(""), "start FIRST\nend FIRST\nstart SECOND\nend SECOND\n");
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CALDEX.RUN"));
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CALDEX.$RN"));
}

// A request the watcher cannot claim (a node directory it may not write,
// where DOSBox ran as another user) is never run, at no start of the
// watcher: each start says once which directory needs which permission.
TEST_F(WatcherTest, RequestThatCannotBeClaimedIsNeverRunAcrossRestarts) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string marker = board_.root() + "/ran";
  const std::string caldex = FakeCaldex("echo \"${1##*\\\\}\" >>'" + marker + "'");
  Request(kNode1, Named("ONCE"));
  // An immutable directory refuses renames and removals even to root; a
  // directory without write permission does so to anyone else.
  const std::string node = board_.Host(kNode1);
  const int dir_fd = open(node.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir_fd, 0);
  int flags = 0;
  bool immutable = false;
  if (ioctl(dir_fd, FS_IOC_GETFLAGS, &flags) == 0) {
    flags |= FS_IMMUTABLE_FL;
    immutable = ioctl(dir_fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  if (!immutable) {
    chmod(node.c_str(), 0555);
    if (access((node + "/x").c_str(), F_OK) != 0 && geteuid() == 0) {
      close(dir_fd);
      GTEST_SKIP() << "no way to make a directory refuse renames here (no immutable flag, root)";
    }
  }
  const std::string claim_line = "C:\\NODE1: CALDEX.RUN cannot be claimed (";
  const std::string needs = "): caldex-watch's user needs write permission on " + node;
  std::vector<bool> said;
  std::vector<int> stopped;
  std::string output;
  for (int start = 0; start < 3; ++start) {
    BackgroundProcess watcher;
    StartWatcherAs(&watcher, {kNode1, kNode2, "--caldex", caldex});
    said.push_back(watcher.WaitFor(claim_line, kWaitMs));
    // A call of another node in between runs as ever.
    Request(kNode2, Named("OTHER"));
    watcher.WaitFor("running caldex C:\\CFG\\OTHER", kWaitMs);
    watcher.Gather(500);
    stopped.push_back(StopWatcher(watcher));
    output += watcher.output();
  }
  const auto count = [&output](const std::string& text) {
    int found = 0;
    for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) {
      ++found;
    }
    return found;
  };
  if (immutable) {
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(dir_fd, FS_IOC_SETFLAGS, &flags);
  }
  chmod(node.c_str(), 0755);
  close(dir_fd);
  for (int start = 0; start < 3; ++start) {
    EXPECT_TRUE(said[start]) << start << output;
    EXPECT_EQ(stopped[start], 0);
  }
  EXPECT_EQ(board_.Read(marker).value_or(""), "OTHER\nOTHER\nOTHER\n") << output;
  EXPECT_EQ(count("running caldex C:\\CFG\\ONCE"), 0) << output;
  EXPECT_EQ(count(claim_line), 3) << output;
  EXPECT_EQ(count(needs), 3) << output;
  EXPECT_TRUE(board_.Exists(kNode1 + "\\CALDEX.RUN"));
}

TEST_F(WatcherTest, RunThatHangsIsKilledAndTheNextOneRuns) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string caldex =
      FakeCaldex("[ \"${1##*\\\\}\" = HANG ] && sleep 30 & wait; echo \"done ${1##*\\\\}\" >&2");
  StartWatcher({kNode1, "--caldex", caldex, "--timeout", "1"});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs));
  Request(kNode1, Named("HANG"));
  ASSERT_TRUE(watcher_.WaitFor("caldex took longer than 1 seconds and was killed", kWaitMs))
      << watcher_.output();
  Request(kNode1, Named("NEXT"));
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: done NEXT", kWaitMs)) << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.Count("done HANG"), 0);
}

TEST_F(WatcherTest, ProcessesARunLeavesBehindEndWithIt) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string pid_file = board_.root() + "/left.pid";
  const std::string caldex = FakeCaldex("sleep 30 </dev/null >/dev/null 2>&1 & echo $! >'" +
                                        pid_file + "'; echo left >&2");
  Request(kNode1, Named("X"));
  StartWatcher({kNode1, "--caldex", caldex});
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: left", kWaitMs)) << watcher_.output();
  const pid_t left = std::stoi(board_.Read(pid_file).value_or("0"));
  ASSERT_GT(left, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = ProcessIsGone(left);
    if (!gone) watcher_.Gather(20);
  }
  EXPECT_TRUE(gone) << "the run's background process " << left << " outlived it";
  EXPECT_EQ(StopWatcher(watcher_), 0);
}

TEST_F(WatcherTest, TerminationWaitsForTheCurrentRun) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string caldex = FakeCaldex("sleep 1; echo 'run finished' >&2");
  Request(kNode1, Named("X"));
  StartWatcher({kNode1, "--caldex", caldex});
  ASSERT_TRUE(watcher_.WaitFor("running caldex C:\\CFG\\X", kWaitMs));
  EXPECT_EQ(StopWatcher(watcher_, SIGINT), 0);
  EXPECT_NE(watcher_.output().find("stopping after the current run\nC:\\NODE1: run finished\n"),
            std::string::npos)
      << watcher_.output();
}

// The same with the real caldex, kept waiting for the run lock that the
// test holds: on Windows the stop is the console's Ctrl+C.
TEST_F(WatcherTest, AStopDuringARealRunWaitsForItsEnd) {
  fs::create_directories(board_.Host("C:\\TRIBBS\\MWORK"));
  const int lock = open(board_.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(),
                        O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  ASSERT_GE(lock, 0);
  ASSERT_TRUE(HoldLock(lock, true));
  Caller(kNode1, "LATE NIGHT", "1");
  Request(kNode1, "C:\\CFG\\NODE1.CFG");
  StartWatcher({kNode1}, {{"CALDEX_LOCK_TIMEOUT", "2"}});
  ASSERT_TRUE(watcher_.WaitFor("running caldex C:\\CFG\\NODE1.CFG", kWaitMs)) << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_, SIGINT), 0) << watcher_.output();
  ReleaseLock(lock);
  close(lock);
  const std::string& out = watcher_.output();
  const size_t stopping = out.find("caldex-watch: stopping after the current run\n");
  const size_t listed = out.find("C:\\NODE1: listed LATE NIGHT on node 1\n");
  ASSERT_NE(stopping, std::string::npos) << out;
  ASSERT_NE(listed, std::string::npos) << out;
  EXPECT_LT(stopping, listed) << out;
}

TEST_F(WatcherTest, DirectoryThatDisappearsIsWatchedAgainWhenBack) {
  const std::string node = board_.Host(kNode2);
  fs::remove_all(node);
  StartWatcher({kNode1, kNode2});
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE2: Directory C:\\NODE2\\ not found", 100) ||
              watcher_.WaitFor("C:\\NODE2: cannot watch", kWaitMs))
      << watcher_.output();
  fs::create_directories(node);
  GiveToBoardUser(node);
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE2: directory is back", kWaitMs)) << watcher_.output();
  fs::rename(node, node + ".old");
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE2: directory is gone", kWaitMs)) << watcher_.output();
  fs::create_directories(node);
  GiveToBoardUser(node);
  Caller(kNode2, "PHOENIX", "2");
  Request(kNode2, "C:\\CFG\\NODE2.CFG");
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE2: running caldex", kWaitMs)) << watcher_.output();
  for (int i = 0; i < 100 && ListNames(board_).empty(); ++i) watcher_.Gather(20);
  EXPECT_EQ(ListNames(board_), std::vector<std::string>{"PHOENIX"});
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.Count("C:\\NODE2: directory is back"), 2) << watcher_.output();
}

TEST_F(WatcherTest, TheThenCommandKeepsAWebPageCurrentAfterEachListedCall) {
  const std::string page = board_.root() + "/www/last10.html";
  fs::create_directories(board_.root() + "/www");
  std::string command = "echo \"node $CALDEX_NODE_DIR\"; '" + std::string(CALDEX_LISTER_BINARY) +
                        "' --format html --output '" + page + "' && echo page written";
  if (ProgramsUnderWine()) {
    // caldex-watch.exe's command shell is cmd.exe, which reaches the host's
    // files through Wine's drive Z:.
    const auto windows = [](std::string path) {
      std::replace(path.begin(), path.end(), '/', '\\');
      return "Z:" + path;
    };
    command = "echo node %CALDEX_NODE_DIR% & " +
              windows(std::string(CALDEX_LISTER_BINARY) + ".exe") + " --format html --output " +
              windows(page) + " && echo page written";
  }
  StartWatcher({"--then", command, kNode1});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs));
  Caller(kNode1, "ANNA ALDER", "1");
  Request(kNode1, "C:\\CFG\\NODE1.CFG");
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: then: page written", kWaitMs)) << watcher_.output();
  EXPECT_NE(board_.Read(page)->find("ANNA ALDER"), std::string::npos);
  // The same caller again changes no list: the command does not run.
  Request(kNode1, "C:\\CFG\\NODE1.CFG");
  ASSERT_TRUE(watcher_.WaitFor("Duplicate User", kWaitMs)) << watcher_.output();
  Caller(kNode1, "BERT BIRCH", "2");
  Request(kNode1, "C:\\CFG\\NODE1.CFG");
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: then: page written", kWaitMs, 2)) << watcher_.output();
  const std::string html = *board_.Read(page);
  const size_t table = html.find("<table");
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(html.find("BERT BIRCH", table), html.find("ANNA ALDER", table))
      << "the table is newest first";
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.Count("C:\\NODE1: the list changed, running the --then command"), 2);
  EXPECT_EQ(watcher_.Count("C:\\NODE1: then: node " + board_.Host(kNode1) + "\n"), 2)
      << watcher_.output();
  EXPECT_EQ(watcher_.Count("failed"), 0) << watcher_.output();
}

TEST_F(WatcherTest, AFailingOrSlowThenCommandIsSaidAndHoldsTheNextRunAtMostItsTimeout) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  // A caldex that changes the list every time.
  const std::string caldex = FakeCaldex(
      "printf x >>\"$CALDEX_DRIVE_C/TRIBBS/MWORK/CALDEX.DAT\"; echo \"ran ${1##*\\\\}\" >&2");
  StartWatcher({"--caldex", caldex, "--then-timeout", "1", "--then",
                "if [ \"${CALDEX_NODE_DIR##*/}\" = NODE2 ]; then sleep 30; fi; echo said; exit 4",
                kNode1, kNode2});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs, 2));
  Request(kNode2, Named("SLOW"));
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE2: the list changed, running the --then command", kWaitMs))
      << watcher_.output();
  Request(kNode1, Named("NEXT"));
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: ran NEXT", kWaitMs)) << watcher_.output();
  timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  const long waited_ms =
      (end.tv_sec - start.tv_sec) * 1000L + (end.tv_nsec - start.tv_nsec) / 1000000L;
  EXPECT_LT(waited_ms, 3500) << "the slow command held the next run";
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: the --then command failed with exit status 4", kWaitMs))
      << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  const std::string& out = watcher_.output();
  const size_t killed =
      out.find("C:\\NODE2: the --then command took longer than 1 seconds and was killed\n");
  ASSERT_NE(killed, std::string::npos) << out;
  EXPECT_LT(killed, out.find("C:\\NODE1: running caldex C:\\CFG\\NEXT")) << out;
  EXPECT_EQ(watcher_.Count("C:\\NODE1: then: said\n"), 1) << out;
  EXPECT_EQ(watcher_.Count("C:\\NODE2: then: said"), 0) << out;
}

// The package's version where it is kept: the changelog's top entry.
std::string ChangelogVersion() {
  std::ifstream changelog(std::string(CALDEX_SOURCE_DIR) + "/packaging/changelog");
  std::string line;
  std::getline(changelog, line);
  const size_t open = line.find('(');
  const size_t close = line.find(')');
  return open == std::string::npos || close == std::string::npos
             ? std::string()
             : line.substr(open + 1, close - open - 1);
}

TEST(WatcherCommandLineTest, HelpAndVersionOnStandardOutput) {
  for (const char* program : {CALDEX_UPDATER_BINARY, CALDEX_CONVERTER_BINARY, CALDEX_WATCHER_BINARY,
                              CALDEX_LISTER_BINARY}) {
    const std::string name = fs::path(program).filename().string();
    const RunResult help = RunCommand({program, "--help"}, {}, "");
    EXPECT_EQ(help.exit_code, 0) << name;
    EXPECT_TRUE(help.out.rfind("Usage: " + name + " ", 0) == 0 ||
                help.out.rfind("Usage: " + name + "\n", 0) == 0)
        << name << help.out;
    EXPECT_EQ(help.err, "") << name;
    // The manual it names: the page on Linux, the text beside the program
    // in the Windows zip (tests/package_test.sh checks that it is there).
    const std::string manual =
        ProgramsUnderWine() ? name + ".txt, the manual beside " + name + ".exe." : name + "(1).";
    EXPECT_NE(help.out.find("See " + manual + "\n"), std::string::npos) << name << help.out;
    const RunResult version = RunCommand({program, "--version"}, {}, "");
    EXPECT_EQ(version.exit_code, 0) << name;
    EXPECT_EQ(version.out, name + " " + ChangelogVersion() + "\n");
    EXPECT_EQ(version.err, "") << name;
  }
}

// Started as a service would start it from settings whose directories are
// misspelt: the line names the setting that was not set.
TEST(WatcherCommandLineTest, NoDirectoryFromTheSettingsNamesTheSetting) {
  const RunResult result = RunCommand({CALDEX_WATCHER_BINARY, "--then="},
                                      {{"CALDEX_DRIVE_C", "/srv/bbs/c"},
                                       {"CALDEX_WATCH_DIRECTORY", "C:/TRIBBS/NODE1"},
                                       {"CALDEX_WATCH_OPTIONS", ""},
                                       {"CALDEX_WATCH_THEN", ""}},
                                      "");
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(
      result.err,
      "caldex-watch: no directory to watch: CALDEX_WATCH_DIRECTORIES is not set (the "
      "settings caldex-watch reads: CALDEX_DRIVE_C and the other drives, "
      "CALDEX_WATCH_DIRECTORIES, CALDEX_WATCH_OPTIONS, CALDEX_WATCH_THEN, CALDEX_WATCH_WRITABLE); "
      "CALDEX_WATCH_DIRECTORY is not one of them\n");
}

TEST(WatcherCommandLineTest, MistakesAreSaidAndEndWithStatus2) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "caldex-watch: no directory to watch (try --help)\n"},
      {{"--timeout", "0", "D"},
       "caldex-watch: --timeout needs a whole number of seconds from 1 to 86400\n"},
      {{"--timeout"}, "caldex-watch: --timeout needs a whole number of seconds from 1 to 86400\n"},
      {{"--caldex="}, "caldex-watch: --caldex needs the path of the caldex to run\n"},
      {{"--frobnicate", "D"}, "caldex-watch: unknown option --frobnicate (try --help)\n"},
  };
  for (const auto& [args, message] : cases) {
    std::vector<std::string> argv = {CALDEX_WATCHER_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result = RunCommand(argv, {}, "");
    EXPECT_EQ(result.exit_code, 2) << message;
    EXPECT_EQ(result.err, message);
  }
  std::vector<std::string> missing_caldex = AsBoardUser();
  for (const char* word : {CALDEX_WATCHER_BINARY, "--caldex", "/nonexistent/caldex", "D"}) {
    missing_caldex.push_back(word);
  }
  const RunResult missing = RunCommand(missing_caldex, {}, "");
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err,
            "caldex-watch: cannot run /nonexistent/caldex: No such file or directory\n");
}

}  // namespace
}  // namespace caldex::testing
