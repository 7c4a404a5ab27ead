// The built caldex-watch taking CALDEX.COM's requests (CDXnnnnn.REQ) on a
// temporary board tree, as the board's user (uid 65534 when the tests run
// as root). The requests are written here byte by byte as CALDEX.COM
// writes them; the runs are the real caldex's, or a small script's where a
// test needs to see exactly what each run was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "list/caller_entry.h"
#include "tests/board_fixture.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;
const std::string kNode1 = "C:\\NODE1";
const std::string kListFile = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";

// A request as CALDEX.COM writes it.
std::string SnapshotBytes(unsigned sequence, const std::string& time, const std::string& directory,
                          const std::string& argument, const std::string& drop) {
  char hex[9];
  std::snprintf(hex, sizeof(hex), "%08X", sequence);
  return "CALDEX REQUEST 1\r\nSEQUENCE " + std::string(hex) + "\r\nTIME " + time +
         "\r\nDIRECTORY " + directory + "\r\nARGUMENT " + argument + "\r\nDROP " +
         std::to_string(drop.size()) + "\r\n" + drop + "END\r\n";
}

std::string RequestName(int number) {
  char name[13];
  std::snprintf(name, sizeof(name), "CDX%05d.REQ", number);
  return name;
}

std::string ReplyName(int number) {
  char name[13];
  std::snprintf(name, sizeof(name), "CDX%05d.RPY", number);
  return name;
}

class SnapshotWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board_.WriteUsers(9);
    fs::create_directories(board_.Host("C:\\CFG"));
    fs::create_directories(board_.Host("C:\\TRIBBS\\MWORK"));
    for (int node = 1; node <= 3; ++node) {
      const std::string dir = "C:\\NODE" + std::to_string(node);
      fs::create_directories(board_.Host(dir));
      board_.WriteConfig(
          {dir, "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
          "C:\\CFG\\NODE" + std::to_string(node) + ".CFG");
    }
  }

  void StartWatcher(std::vector<std::string> args, const EnvPairs& env = {}) {
    StartWatcherAs(&watcher_, std::move(args), env);
  }
  void StartWatcherAs(BackgroundProcess* process, std::vector<std::string> args,
                      const EnvPairs& env = {}) {
    GiveToBoardUser(board_.root());
    args.insert(args.begin(), CALDEX_WATCHER_BINARY);
    const std::vector<std::string> as_user = AsBoardUser();
    args.insert(args.begin(), as_user.begin(), as_user.end());
    // The stand-ins log beside the drive, a place named to the watcher.
    EnvPairs with_places = env;
    with_places.insert(with_places.begin(), {"CALDEX_WATCH_WRITABLE", board_.root()});
    ASSERT_TRUE(process->Start(args, board_.RunEnvironment(with_places), board_.root()));
  }

  // The call of `name` (USERS.DAT record `record`) as CALDEX.COM queues it
  // under `number`, with an empty reply file when `waiting`.
  void Call(const std::string& dos_dir, int number, unsigned sequence, const std::string& name,
            const std::string& record = "1", const std::string& argument = "NODE1.CFG",
            bool waiting = true, const std::string& security = "10") {
    DropFile drop;
    drop.name = name;
    drop.record = record;
    drop.security = security;
    char time[32];
    std::snprintf(time, sizeof(time), "2026-12-24 10:%02u:00.00", sequence % 60);
    if (waiting) Put(dos_dir, ReplyName(number), "");
    Put(dos_dir, RequestName(number),
        SnapshotBytes(sequence, time, "C:\\CFG", argument, drop.ToText()));
  }

  // The last text line of a node's reply file, without its CR LF.
  std::string LastReplyLine(const std::string& dos_dir, int number) const {
    const std::string reply = board_.Read(dos_dir + "\\" + ReplyName(number)).value_or("");
    const size_t end = reply.rfind("\r\nEND\r\n");
    if (end == std::string::npos) return "(no reply: " + reply + ")";
    const size_t start = reply.rfind("\r\n", end - 1);
    return reply.substr(start + 2, end - start - 2);
  }

  // A stand-in caldex that logs each run's logoff time, DOS directory,
  // argument, the drop file's words and the mode of the directory that
  // holds the drop file, one line per run.
  std::string LoggingCaldex() {
    const std::string path = board_.root() + "/fake-caldex";
    board_.Write(path,
                 "#!/bin/sh\n"
                 "drop=$(tr '\\r\\n' '  ' <\"$4\")\n"
                 "echo \"$2 $6 $7\" $drop $(stat -c %a \"${4%/*}\") >>'" +
                     log_ +
                     "'\n"
                     "echo \"${4%/*}\" >'" +
                     log_ +
                     ".dir'\n"
                     "echo \"run of $7 at $2\" >&2\n");
    chmod(path.c_str(), 0755);
    return path;
  }

  // The board's user writes a request (or a reply file) into a node.
  void Put(const std::string& dos_dir, const std::string& name, const std::string& bytes) {
    const std::string path = board_.Host(dos_dir) + "/" + name;
    board_.Write(path, bytes);
    if (geteuid() == 0 && !ProgramsUnderWine()) chown(path.c_str(), kBoardUser, kBoardUser);
  }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::istringstream log(board_.Read(log_).value_or(""));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  TempBoard board_;
  BackgroundProcess watcher_;
  std::string log_ = board_.root() + "/runs.log";
};

// Requests that are not CALDEX.COM's get one line each, are kept aside for
// the sysop and never run; a good request after them runs, and they are not
// said again.
TEST_F(SnapshotWatcherTest, RefusedRequestsAreSaidOnceKeptAsideAndNeverRun) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string caldex = LoggingCaldex();
  const std::string good =
      SnapshotBytes(5, "2026-12-24 09:00:00.00", "C:\\", "\\CFG\\NODE1.CFG", "1\r\nANN\r\n");
  const std::string node = board_.Host(kNode1);
  const struct {
    int number;
    std::string bytes;
    std::string said;
  } kRefused[] = {
      {1, "C:\\CFG\\NODE1.CFG\r\n", "is not a CALDEX REQUEST"},
      {2, good.substr(0, 20) + "X" + good.substr(20), "has no SEQUENCE of 8 hexadecimal digits"},
      {3, good + std::string(9000, 'A'), "is longer than 8192 bytes"},
      {4, good + "more", "has bytes after its END line"},
      {6, SnapshotBytes(6, "2026-12-24 09:01:00.00", "C:\\", "\\CFG\\NONE.CFG", "2\r\n"),
       "names C:\\CFG\\NONE.CFG: it cannot be opened (No such file or directory)"},
      {7, good.substr(0, good.size() - 5), "stops short of its END line"},
      {8, good, "has other names (hard links)"},
      {9, "", "is a symbolic link"},
  };
  for (const auto& refused : kRefused) Put(kNode1, RequestName(refused.number), refused.bytes);
  // CALDEX.COM waits on the reply file of the one it made whole, and is
  // told why its call did not run.
  std::string reply_name = RequestName(6);
  reply_name.replace(reply_name.size() - 3, 3, "RPY");
  Put(kNode1, reply_name, "");
  // Cut short long ago: given up, not waited for.
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {time(nullptr) - 120, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (node + "/" + RequestName(7)).c_str(), long_ago, 0), 0);
  ASSERT_EQ(link((node + "/" + RequestName(8)).c_str(), (board_.root() + "/other-name").c_str()),
            0);
  fs::remove(node + "/" + RequestName(9));
  fs::create_symlink(node + "/" + RequestName(8), node + "/" + RequestName(9));
  StartWatcher({kNode1, "--caldex", caldex});
  for (const auto& refused : kRefused) {
    const std::string line = "C:\\NODE1: " + RequestName(refused.number) + " " + refused.said;
    EXPECT_TRUE(watcher_.WaitFor(line, kWaitMs)) << line << "\n" << watcher_.output();
  }
  Put(kNode1, RequestName(5), good);
  ASSERT_TRUE(watcher_.WaitFor("run of \\CFG\\NODE1.CFG at 09:00", kWaitMs)) << watcher_.output();
  for (int i = 0; i < 100 && board_.Exists(node + "/" + RequestName(5)); ++i) watcher_.Gather(20);
  watcher_.Gather(300);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  for (const auto& refused : kRefused) {
    const std::string name = RequestName(refused.number);
    EXPECT_EQ(watcher_.Count(name + " " + refused.said), 1) << name << "\n" << watcher_.output();
    // Kept aside for the sysop, under a name that is never run by itself.
    std::string kept = name;
    kept.replace(kept.size() - 3, 3, "REF");
    EXPECT_FALSE(fs::exists(fs::symlink_status(node + "/" + name))) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(node + "/" + kept))) << kept;
    EXPECT_EQ(watcher_.Count(name + " kept as " + kept +
                             "; once its cause is mended, rename it to " + name + " to run it"),
              1)
        << name << "\n"
        << watcher_.output();
  }
  EXPECT_EQ(LogLines(), std::vector<std::string>{"09:00 C:\\ \\CFG\\NODE1.CFG 1 ANN 700"});
  EXPECT_NE(board_.Read(node + "/" + reply_name)
                .value_or("")
                .find("caldex-watch: " + RequestName(6) +
                      " names C:\\CFG\\NONE.CFG: it cannot be opened (No such file or directory), "
                      "not run\r\n"),
            std::string::npos)
      << board_.Read(node + "/" + reply_name).value_or("");
  EXPECT_FALSE(board_.Exists(node + "/" + RequestName(5)));
}

// A request seen while CALDEX.COM still writes it is read again, and runs
// once it is whole.
TEST_F(SnapshotWatcherTest, RequestStillBeingWrittenRunsOnceWhole) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string caldex = LoggingCaldex();
  const std::string bytes =
      SnapshotBytes(1, "2026-12-24 10:30:00.00", "C:\\CFG", "NODE1.CFG", "7\r\nBOB\r\n");
  StartWatcher({kNode1, "--caldex", caldex});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  Put(kNode1, RequestName(1), bytes.substr(0, 60));
  watcher_.Gather(1200);
  EXPECT_EQ(watcher_.Count("running caldex"), 0) << watcher_.output();
  // Grown in place without a close the watcher hears of: the retry finds it.
  const int fd = open((board_.Host(kNode1) + "/" + RequestName(1)).c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data() + 60, bytes.size() - 60),
            static_cast<ssize_t>(bytes.size() - 60));
  ASSERT_TRUE(watcher_.WaitFor("run of NODE1.CFG at 10:30", kWaitMs)) << watcher_.output();
  close(fd);
  watcher_.Gather(300);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"10:30 C:\\CFG NODE1.CFG 7 BOB 700"});
  EXPECT_EQ(watcher_.output().find("not run"), std::string::npos) << watcher_.output();
}

// Many calls on three nodes, queued while the watcher was stopped and more
// while it runs, the numbers not in call order (CALDEX.COM reuses free
// ones): every call runs once, each node's in the order of its sequence,
// with its own logoff time and drop file, in a private directory that is
// gone when the watcher stops; a waiting CALDEX.COM's reply file gets the
// run's lines.
TEST_F(SnapshotWatcherTest, QueuesOnSeveralNodesRunEachCallOnceInCallOrder) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  const std::string caldex = LoggingCaldex();
  constexpr int kNodes = 3;
  constexpr int kCallsPerNode = 8;
  // Call c of a node has sequence 100 + c and is written under number
  // (c * 5) % 8 + 1, so that names and call order differ.
  const auto call_bytes = [](int node, int call) {
    char time[32];
    std::snprintf(time, sizeof(time), "2026-12-24 %02d:%02d:00.00", 8 + call, node * 7);
    return SnapshotBytes(100 + call, time, "C:\\", "CFG\\NODE" + std::to_string(node) + ".CFG",
                         std::to_string(node) + "\r\nCALLER " + std::to_string(call) + "\r\n");
  };
  const auto number = [](int call) { return (call * 5) % kCallsPerNode + 1; };
  for (int node = 1; node <= kNodes; ++node) {
    for (int call = 0; call < kCallsPerNode / 2; ++call) {
      Put("C:\\NODE" + std::to_string(node), RequestName(number(call)), call_bytes(node, call));
    }
  }
  // One waiting CALDEX.COM: node 2's first call.
  Put("C:\\NODE2", ReplyName(number(0)), "");
  StartWatcher({"C:\\NODE1", "C:\\NODE2", "C:\\NODE3", "--caldex", caldex});
  ASSERT_TRUE(watcher_.WaitFor("run of", kWaitMs)) << watcher_.output();
  for (int node = 1; node <= kNodes; ++node) {
    for (int call = kCallsPerNode / 2; call < kCallsPerNode; ++call) {
      Put("C:\\NODE" + std::to_string(node), RequestName(number(call)), call_bytes(node, call));
    }
  }
  ASSERT_TRUE(watcher_.WaitFor("run of", kWaitMs, kNodes * kCallsPerNode)) << watcher_.output();
  watcher_.Gather(500);
  EXPECT_EQ(StopWatcher(watcher_), 0);

  std::map<int, std::vector<std::string>> per_node;
  for (const std::string& line : LogLines()) {
    std::istringstream words(line);
    std::string logoff, directory, argument, node, caller, call, mode;
    words >> logoff >> directory >> argument >> node >> caller >> call >> mode;
    EXPECT_EQ(argument, "CFG\\NODE" + node + ".CFG");
    EXPECT_EQ(mode, "700") << "the drop file's directory is the watcher's alone";
    per_node[std::stoi(node)].push_back(logoff + " " + call);
  }
  for (int node = 1; node <= kNodes; ++node) {
    std::vector<std::string> expected;
    for (int call = 0; call < kCallsPerNode; ++call) {
      char entry[16];
      std::snprintf(entry, sizeof(entry), "%02d:%02d %d", 8 + call, node * 7, call);
      expected.push_back(entry);
    }
    // Every call once, by sequence: those written later have higher ones.
    EXPECT_EQ(per_node[node], expected) << "node " << node << "\n" << watcher_.output();
    for (const auto& entry :
         fs::directory_iterator(board_.Host("C:\\NODE" + std::to_string(node)))) {
      EXPECT_NE(entry.path().extension(), ".REQ") << entry.path();
      EXPECT_NE(entry.path().extension(), ".$RN") << entry.path();
    }
  }
  // The waiting program's reply: the run's lines, then what came of it.
  const std::string text =
      "run of CFG\\NODE2.CFG at 08:14\r\n"
      "caldex-watch: not listed: the caller's security level is outside the node's range\r\n";
  EXPECT_EQ(board_.Read("C:\\NODE2\\" + ReplyName(number(0))).value_or(""),
            "CALDEX REPLY 1\r\nSEQUENCE 00000064\r\nLENGTH " + std::to_string(text.size()) +
                "\r\n" + text + "END\r\n");
  // The private directory is gone with the watcher.
  const std::string drop_directory = board_.Read(log_ + ".dir").value_or("");
  ASSERT_EQ(drop_directory.rfind("/tmp/caldex-watch.", 0), 0u) << drop_directory;
  EXPECT_FALSE(fs::exists(drop_directory.substr(0, drop_directory.size() - 1)));
}

// The real caldex, given a call's snapshot: the caller of the snapshot is
// listed with the call's time, whatever TRIBBS.SYS holds by now, and the
// waiting program's reply holds the run's banner.
TEST_F(SnapshotWatcherTest, RealRunListsTheSnapshotsCallerAtTheCallsTime) {
  DropFile later;
  later.name = "NEXT CALLER";
  board_.WriteDropFile(later, kNode1);
  DropFile call;
  call.name = "SNAPSHOT SAM";
  call.record = "2";
  Put(kNode1, ReplyName(1), "");
  Put(kNode1, RequestName(1),
      SnapshotBytes(1, "2026-12-24 07:42:13.50", "C:\\CFG", "NODE1.CFG", call.ToText()));
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("listed SNAPSHOT SAM on node 1", kWaitMs)) << watcher_.output();
  watcher_.Gather(200);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_NE(watcher_.output().find("C:\\NODE1: running caldex NODE1.CFG for CDX00001.REQ, the call "
                                   "of 07:42 in C:\\CFG\n"),
            std::string::npos)
      << watcher_.output();
  const std::string list = board_.Read(kListFile).value_or("");
  ASSERT_EQ(list.size(), kCallerEntrySize);
  EXPECT_NE(list.find("07:42"), std::string::npos);
  const std::string reply = board_.Read(kNode1 + "\\" + ReplyName(1)).value_or("");
  EXPECT_NE(reply.find("\r\nCaldex Last Ten Callers v2.10  A last ten callers bulletin for "
                       "TriBBS\r\n"),
            std::string::npos)
      << reply;
  // The screen's last line is what came of the call.
  EXPECT_NE(reply.find("\r\ncaldex-watch: listed SNAPSHOT SAM on node 1\r\nEND\r\n"),
            std::string::npos)
      << reply;
  EXPECT_FALSE(board_.Exists(kNode1 + "\\" + RequestName(1)));
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CDX00001.$RN"));
}

// Two watchers for one node directory (a user unit beside the system unit):
// one serves it, the other says so once and leaves it alone, and every call
// is listed once, without a second run saying "Duplicate User". A watcher
// left with nothing to watch ends with the usage status.
TEST_F(SnapshotWatcherTest, TwoWatchersOnOneNodeListEachOfTwentyCallsOnce) {
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  BackgroundProcess second;
  StartWatcherAs(&second, {kNode1, "C:\\NODE2"});
  ASSERT_TRUE(second.WaitFor("C:\\NODE2: watching", kWaitMs)) << second.output();
  BackgroundProcess third;
  StartWatcherAs(&third, {kNode1});
  EXPECT_TRUE(third.WaitFor("caldex-watch: no directory left to watch", kWaitMs)) << third.output();
  for (int i = 0; i < 200 && third.Running(); ++i) third.Gather(50);
  EXPECT_EQ(third.Stop(), 2) << third.output();
  constexpr int kCalls = 20;
  for (int call = 0; call < kCalls; ++call) {
    Call(kNode1, call + 1, 100 + call, "CALLER " + std::to_string(call),
         std::to_string(1 + call % 9));
    watcher_.Gather(30);
    second.Gather(0);
  }
  EXPECT_TRUE(watcher_.WaitFor(" on node 1", 60000, kCalls)) << watcher_.output();
  second.Gather(300);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(StopWatcher(second), 0);
  const std::string both = watcher_.output() + second.output();
  for (int call = 0; call < kCalls; ++call) {
    const std::string listed = "listed CALLER " + std::to_string(call) + " on node 1\n";
    size_t found = 0;
    for (size_t at = both.find(listed); at != std::string::npos; at = both.find(listed, at + 1)) {
      ++found;
    }
    EXPECT_EQ(found, 1u) << listed << both;
  }
  EXPECT_EQ(both.find("Duplicate User"), std::string::npos) << both;
  // Under Wine the process is Windows', not its launcher's.
  const std::string served = "caldex-watch: C:\\NODE1 is served by another caldex-watch, process " +
                             (ProgramsUnderWine() ? "" : std::to_string(watcher_.pid()) + "\n");
  EXPECT_EQ(second.Count(served), 1) << second.output();
  EXPECT_EQ(third.Count(served), 1) << third.output();
  EXPECT_EQ(second.Count("running caldex"), 0) << second.output();
}

// A call refused for its configuration (mode 0664) is kept aside, and runs
// neither when the configuration is mended nor at the watcher's next start,
// after later calls: only once the sysop renames it back.
TEST_F(SnapshotWatcherTest, RefusedRequestRunsOnlyOnceRenamedBack) {
  if (ProgramsUnderWine()) GTEST_SKIP() << "a POSIX mode that others may write: Linux only";
  const std::string config = board_.Host("C:\\CFG\\NODE1.CFG");
  const std::string node = board_.Host(kNode1);
  Call(kNode1, 1, 1, "EARLY ED");
  StartWatcher({kNode1});
  chmod(config.c_str(), 0664);
  ASSERT_TRUE(
      watcher_.WaitFor("CDX00001.REQ kept as CDX00001.REF; once its cause is mended, "
                       "rename it to CDX00001.REQ to run it",
                       kWaitMs))
      << watcher_.output();
  EXPECT_NE(LastReplyLine(kNode1, 1).find("it has the group write bit (mode 0664), not run"),
            std::string::npos)
      << LastReplyLine(kNode1, 1);
  chmod(config.c_str(), 0644);
  Call(kNode1, 2, 2, "LATER LU", "2");
  ASSERT_TRUE(watcher_.WaitFor("listed LATER LU on node 1", kWaitMs)) << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  BackgroundProcess restarted;
  StartWatcherAs(&restarted, {kNode1});
  ASSERT_TRUE(restarted.WaitFor("watching", kWaitMs)) << restarted.output();
  Call(kNode1, 3, 3, "THIRD TED", "3");
  ASSERT_TRUE(restarted.WaitFor("listed THIRD TED on node 1", kWaitMs)) << restarted.output();
  restarted.Gather(300);
  EXPECT_EQ(restarted.Count("EARLY ED"), 0) << restarted.output();
  EXPECT_TRUE(board_.Exists(kNode1 + "\\CDX00001.REF"));
  // The sysop queues it again.
  fs::rename(node + "/CDX00001.REF", node + "/CDX00001.REQ");
  EXPECT_TRUE(restarted.WaitFor("listed EARLY ED on node 1", kWaitMs)) << restarted.output();
  EXPECT_EQ(StopWatcher(restarted), 0);
  EXPECT_EQ(watcher_.Count("EARLY ED"), 0) << watcher_.output();
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CDX00001.REQ"));
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CDX00001.REF"));
}

// The list held for 15 seconds (its lock held and a temporary file left, as
// by a hung run): the call stays queued, is tried again with a growing
// delay, said once a try, and listed once after; the node's later call waits
// behind it.
TEST_F(SnapshotWatcherTest, AListHeldFifteenSecondsListsTheCallOnceAfterAndInOrder) {
  if (ProgramsUnderWine()) GTEST_SKIP() << "the lock is held with flock: Linux only";
  board_.Write("C:\\TRIBBS\\MWORK\\CALDEX.LCK", "");
  board_.Write("C:\\TRIBBS\\MWORK\\CALDEX.$$$", "a run's temporary file");
  StartWatcher({kNode1}, {{"CALDEX_LOCK_TIMEOUT", "2"}});
  const int lock_fd = open(board_.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(), O_RDONLY);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
  const auto held_since = std::chrono::steady_clock::now();
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  Call(kNode1, 1, 1, "FIRST FAY");
  ASSERT_TRUE(
      watcher_.WaitFor("C:\\NODE1: queued: File Error: CALDEX.DAT; tried again in 2 "
                       "seconds\n",
                       kWaitMs))
      << watcher_.output();
  Call(kNode1, 2, 2, "SECOND SY", "2");
  while (std::chrono::steady_clock::now() - held_since < std::chrono::seconds(15)) {
    watcher_.Gather(100);
  }
  EXPECT_EQ(watcher_.Count("listed "), 0) << watcher_.output();
  fs::remove(board_.Host("C:\\TRIBBS\\MWORK\\CALDEX.$$$"));
  close(lock_fd);
  ASSERT_TRUE(watcher_.WaitFor("listed SECOND SY on node 1", 60000)) << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  const std::string& out = watcher_.output();
  EXPECT_EQ(watcher_.Count("listed FIRST FAY on node 1\n"), 1) << out;
  EXPECT_LT(out.find("listed FIRST FAY"), out.find("running caldex NODE1.CFG for CDX00002.REQ"))
      << out;
  // Each try said once: every run of the first call but the last was queued.
  EXPECT_GE(watcher_.Count("C:\\NODE1: queued: File Error: CALDEX.DAT; tried again in "), 2) << out;
  EXPECT_EQ(watcher_.Count("running caldex NODE1.CFG for CDX00001.REQ"),
            watcher_.Count("C:\\NODE1: queued: ") + 1)
      << out;
  EXPECT_EQ(watcher_.Count("tried again in 4 seconds"), 1) << out;
  // The waiting node heard the first try's outcome.
  EXPECT_EQ(LastReplyLine(kNode1, 1),
            "caldex-watch: queued: File Error: CALDEX.DAT; tried again in 2 seconds");
  EXPECT_EQ(LastReplyLine(kNode1, 2), "caldex-watch: listed SECOND SY on node 1");
  const std::string list = board_.Read(kListFile).value_or("");
  ASSERT_EQ(list.size(), 2 * kCallerEntrySize);
}

// Each kind of outcome ends the node's screen (the reply's last line) and
// the run's journal lines with the same words.
TEST_F(SnapshotWatcherTest, TheOutcomeEndsTheScreenAndTheJournal) {
  board_.WriteConfig(
      {kNode1, "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\NOPE\\LAST.ANS"},
      "C:\\CFG\\NOBULL.CFG");
  struct Row {
    std::string name, security, argument;
    std::string outcome;  // after "caldex-watch: " on the screen, after the node in the journal
  };
  const std::vector<Row> rows = {
      {"ANN", "10", "NODE1.CFG", "listed ANN on node 1"},
      {"ANN", "10", "NODE1.CFG", "not listed: the same caller again"},
      {"LOW", "5", "NODE1.CFG",
       "not listed: the caller's security level is outside the node's range"},
      {"BEA", "10", "NOBULL.CFG",
       "listed BEA on node 1, but a file was not written (File Error: C:\\NOPE\\LAST.ANS)"},
      // Refused by the watcher: its own line says why.
      {"CY", "10", "NONE.CFG",
       "CDX00005.REQ names C:\\CFG\\NONE.CFG: it cannot be opened (No such file or directory), "
       "not run"},
  };
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  int number = 0;
  for (const Row& row : rows) {
    ++number;
    Call(kNode1, number, number, row.name, std::to_string(number), row.argument, true,
         row.security);
    EXPECT_TRUE(watcher_.WaitFor("C:\\NODE1: " + row.outcome + "\n", kWaitMs)) << watcher_.output();
    for (int i = 0;
         i < 100 && board_.Exists(kNode1 + "\\CDX0000" + std::to_string(number) + ".$RN"); ++i) {
      watcher_.Gather(20);
    }
    EXPECT_EQ(LastReplyLine(kNode1, number), "caldex-watch: " + row.outcome) << row.outcome;
  }
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_TRUE(board_.Exists(kNode1 + "\\CDX00005.REF"));
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CDX00004.$RN"));
}

// What caldex's exit status says (CALDEX_OUTCOME_STATUS=1 in its
// environment) decides what becomes of the call, and the screen's and the
// journal's last line say it.
TEST_F(SnapshotWatcherTest, EachExitStatusEndsTheCallItsWay) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineStandInReason;
  // Exits with the status the caller's name gives, after an error line.
  const std::string caldex = board_.root() + "/fake-caldex";
  board_.Write(caldex,
               "#!/bin/sh\n"
               "[ \"$CALDEX_OUTCOME_STATUS\" = 1 ] || exit 9\n"
               "status=$(sed -n 's/^STATUS //p' \"$4\" | tr -d '\\r')\n"
               "[ \"$status\" = 99 ] && exec sleep 30\n"
               "echo \"File Error: BECAUSE $status\" >&2\n"
               "exit \"$status\"\n");
  chmod(caldex.c_str(), 0755);
  struct Row {
    std::string status;
    std::string outcome;
    const char* left;  // what is left in the node directory
  };
  const std::vector<Row> rows = {
      {"0", "not listed: an error (File Error: BECAUSE 0)", nullptr},
      {"65", "not listed: refused (File Error: BECAUSE 65)", ".REF"},
      {"3", "not listed: caldex ended with exit status 3", ".REF"},
      {"99", "not listed: caldex was killed", ".REF"},
      {"75", "queued: File Error: BECAUSE 75; tried again in 2 seconds", ".$RN"},
  };
  StartWatcher({kNode1, "--caldex", caldex, "--timeout", "1"});
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  int number = 0;
  for (const Row& row : rows) {
    ++number;
    Put(kNode1, ReplyName(number), "");
    Put(kNode1, RequestName(number),
        SnapshotBytes(number, "2026-12-24 11:00:00.00", "C:\\CFG", "NODE1.CFG",
                      "STATUS " + row.status + "\r\n"));
    EXPECT_TRUE(watcher_.WaitFor("C:\\NODE1: " + row.outcome + "\n", kWaitMs)) << watcher_.output();
    watcher_.Gather(100);
    EXPECT_EQ(LastReplyLine(kNode1, number), "caldex-watch: " + row.outcome) << row.outcome;
    const std::string base = RequestName(number).substr(0, 8);
    for (const char* extension : {".REQ", ".$RN", ".REF"}) {
      const bool left = row.left != nullptr && std::string(row.left) == extension;
      EXPECT_EQ(board_.Exists(kNode1 + "\\" + base + extension), left) << base << extension;
    }
  }
  // Tried again, said once a try; the reply was the first try's.
  EXPECT_TRUE(
      watcher_.WaitFor("C:\\NODE1: queued: File Error: BECAUSE 75; tried again in 4 "
                       "seconds\n",
                       kWaitMs))
      << watcher_.output();
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(LastReplyLine(kNode1, 5),
            "caldex-watch: queued: File Error: BECAUSE 75; tried again in 2 seconds");
}

// A flood of refused requests on one node (300, more than the watcher
// would remember) is said as a burst, each kept aside and read once, and
// another node's call waits no longer than a run for them.
TEST_F(SnapshotWatcherTest, AFloodOfRefusedRequestsIsSaidAsABurstAndStarvesNoNode) {
  constexpr int kFlood = 300;
  for (int number = 1; number <= kFlood; ++number) {
    Put("C:\\NODE2", RequestName(number),
        SnapshotBytes(number, "2026-12-24 12:00:00.00", "C:\\CFG", "NONE.CFG", ""));
  }
  StartWatcher({kNode1, "C:\\NODE2"});
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE2: watching", kWaitMs)) << watcher_.output();
  const auto start = std::chrono::steady_clock::now();
  Call(kNode1, 1, 1, "NODE ONE");
  ASSERT_TRUE(watcher_.WaitFor("listed NODE ONE on node 1", kWaitMs)) << watcher_.output();
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_LT(waited.count(), 5000) << watcher_.output();
  const std::string burst =
      "caldex-watch: and " + std::to_string(kFlood - 8) + " more refused requests in C:\\NODE2\n";
  ASSERT_TRUE(watcher_.WaitFor(burst, 60000)) << watcher_.output();
  watcher_.Gather(500);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  EXPECT_EQ(watcher_.Count("C:\\NODE2: CDX"), 2 * 8) << watcher_.output();
  EXPECT_EQ(watcher_.Count(" more refused requests"), 1) << watcher_.output();
  int kept = 0;
  for (const auto& entry : fs::directory_iterator(board_.Host("C:\\NODE2"))) {
    EXPECT_NE(entry.path().extension(), ".REQ") << entry.path();
    kept += entry.path().extension() == ".REF" ? 1 : 0;
  }
  EXPECT_EQ(kept, kFlood);
}

// A watcher killed during a run leaves the call claimed. At its next start
// the call runs again only when the list does not hold it yet: here one was
// listed before the cut (its newest entry is that caller at that time) and
// one was not.
TEST_F(SnapshotWatcherTest, ACallCutOffAfterItWasListedIsNotRunAgain) {
  const std::string node = board_.Host(kNode1);
  Call(kNode1, 1, 1, "CUT CAL", "1", "NODE1.CFG", false);
  const std::string first = board_.Read(kNode1 + "\\" + RequestName(1)).value_or("");
  StartWatcher({kNode1});
  ASSERT_TRUE(watcher_.WaitFor("listed CUT CAL on node 1", kWaitMs)) << watcher_.output();
  watcher_.Gather(200);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  const std::string list = board_.Read(kListFile).value_or("");
  // As a watcher killed between the list's saving and the claim's removal
  // leaves it, and one killed before its run began.
  Put(kNode1, "CDX00001.$RN", first);
  Call(kNode1, 2, 2, "NEXT NED", "2", "NODE1.CFG", false);
  fs::rename(node + "/" + RequestName(2), node + "/CDX00002.$RN");
  BackgroundProcess restarted;
  StartWatcherAs(&restarted, {kNode1});
  ASSERT_TRUE(restarted.WaitFor("listed NEXT NED on node 1", kWaitMs)) << restarted.output();
  restarted.Gather(200);
  EXPECT_EQ(StopWatcher(restarted), 0);
  EXPECT_EQ(restarted.Count("C:\\NODE1: CDX00001.REQ was listed before its run was cut off (CUT "
                            "CAL on node 1), not run again\n"),
            1)
      << restarted.output();
  EXPECT_EQ(restarted.Count("for CDX00001.REQ"), 0) << restarted.output();
  EXPECT_EQ(restarted.Count("Duplicate User"), 0) << restarted.output();
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CDX00001.$RN"));
  EXPECT_FALSE(board_.Exists(kNode1 + "\\CDX00002.$RN"));
  EXPECT_EQ(board_.Read(kListFile).value_or("").size(), list.size() + kCallerEntrySize);
}

// Started from another drive than the one of the user's temporary
// directory, the watcher keeps the calls' drop files in that directory all
// the same, on its own drive, and the run reads them there. Under Wine the
// board's root is made a drive of its own (a link in the prefix's
// dosdevices) on which the watcher starts; the temporary directory is on C:,
// and the drive of the start has no \tmp. Drive C is mapped to a Windows
// path on that drive (Wine names a file by the drive that holds the longest
// part of its host path, so the board is reached through the drive made for
// it), whose directory the start line spells with "\" alone.
TEST_F(SnapshotWatcherTest, StartedOnAnotherDriveItUsesTheUsersTemporaryDirectory) {
  if (!ProgramsUnderWine()) {
    GTEST_SKIP() << "drive letters are Windows' own; run only under Wine (CALDEX_TEST_PROGRAMS)";
  }
  const std::string dosdevices = WineDriveC() + "/../dosdevices/";
  std::string drive;
  for (char letter = 'p'; letter <= 'y' && drive.empty(); ++letter) {
    const std::string link = dosdevices + letter + ":";
    if (symlink(board_.root().c_str(), link.c_str()) == 0) drive = std::string(1, letter);
  }
  ASSERT_FALSE(drive.empty()) << "no free drive letter in " << dosdevices;
  DropFile call;
  call.name = "DRIVE DORA";
  call.record = "2";
  Put(kNode1, ReplyName(1), "");
  Put(kNode1, RequestName(1),
      SnapshotBytes(1, "2026-12-24 07:42:13.50", "C:\\CFG", "NODE1.CFG", call.ToText()));
  // Drive C is mapped by its Windows name, which holds on any current drive.
  const std::string drive_c = std::string(1, static_cast<char>(drive[0] - 'a' + 'A')) + ":\\c";
  ASSERT_TRUE(watcher_.Start({CALDEX_WATCHER_BINARY, kNode1},
                             board_.RunEnvironment({{"CALDEX_DRIVE_C", drive_c}}), board_.root()));
  const bool listed = watcher_.WaitFor("listed DRIVE DORA on node 1", kWaitMs);
  watcher_.Gather(200);
  EXPECT_EQ(StopWatcher(watcher_), 0);
  unlink((dosdevices + drive + ":").c_str());
  EXPECT_TRUE(listed) << watcher_.output();
  EXPECT_EQ(watcher_.output().find("cannot make a private directory"), std::string::npos)
      << watcher_.output();
  EXPECT_FALSE(fs::exists(board_.root() + "/tmp"));
  // The node directory as Windows spells it, with one separator throughout.
  EXPECT_NE(watcher_.output().find("watching " + drive_c + "\\NODE1\n"), std::string::npos)
      << watcher_.output();
  EXPECT_EQ(board_.Read(kListFile).value_or("").size(), kCallerEntrySize);
}

// The README's recipe for DOSBox on Windows, pasted as it stands: the
// programs where the zip puts them (C:\CALDEX), the board in C:\BBS\C laid
// out as the README says, node 1's configuration the example one, and the
// watcher's lines (the README's Command Prompt block) run as a batch file in
// Wine's cmd. A call that CALDEX.COM took a snapshot of is listed, with the
// bulletins in C:\BBS\C\TRIBBS\BLT and LASTCALL.FD in C:\BBS\C\TRIBBS, and
// the watcher names the node directory as Windows spells it.
TEST_F(SnapshotWatcherTest, TheReadmesWindowsRecipeRunsAsWritten) {
  if (!ProgramsUnderWine()) {
    GTEST_SKIP() << "the Windows recipe; run only under Wine (CALDEX_TEST_PROGRAMS)";
  }
  std::ifstream readme_file(std::string(CALDEX_SOURCE_DIR) + "/README.md");
  const std::string readme((std::istreambuf_iterator<char>(readme_file)),
                           std::istreambuf_iterator<char>());
  std::string recipe;
  const std::regex block("```bat\n([^`]*)```");
  for (auto it = std::sregex_iterator(readme.begin(), readme.end(), block);
       it != std::sregex_iterator() && recipe.empty(); ++it) {
    const std::string text = (*it)[1].str();
    if (text.find("set CALDEX_DRIVE_C=") != std::string::npos &&
        text.find("caldex-watch.exe C:\\TRIBBS\\NODE1") != std::string::npos) {
      recipe = text;
    }
  }
  ASSERT_FALSE(recipe.empty()) << "no Command Prompt block of the watcher in README.md";
  std::string wine;
  std::string program;
  ASSERT_TRUE(ReadWineLauncher(CALDEX_WATCHER_BINARY, &wine, &program));

  const std::string drive_c = WineDriveC();
  const std::string bbs = drive_c + "/BBS/C/TRIBBS";
  const std::string programs = drive_c + "/CALDEX";
  fs::remove_all(drive_c + "/BBS");
  fs::remove_all(programs);
  for (const char* dir : {"/NODE1", "/MWORK", "/BLT", "/CALDEX"}) {
    fs::create_directories(bbs + dir);
  }
  fs::create_directories(programs);
  const std::string built = fs::path(program).parent_path().string();
  for (const char* exe : {"caldex.exe", "caldex-watch.exe"}) {
    fs::copy_file(built + "/" + exe, programs + "/" + exe);
  }
  std::ifstream example(std::string(CALDEX_SOURCE_DIR) + "/docs/example.cfg", std::ios::binary);
  board_.Write(bbs + "/CALDEX/NODE1.CFG", std::string((std::istreambuf_iterator<char>(example)),
                                                      std::istreambuf_iterator<char>()));
  board_.Write(bbs + "/MWORK/USERS.DAT", UserRecord("01:00") + UserRecord("02:30"));
  std::string batch;
  for (char c : recipe) batch += c == '\n' ? std::string("\r\n") : std::string(1, c);
  board_.Write(board_.root() + "/recipe.bat", batch);

  DropFile call;
  call.name = "WINDOWS WANDA";
  call.record = "2";
  board_.Write(bbs + "/NODE1/" + ReplyName(1), "");
  board_.Write(bbs + "/NODE1/" + RequestName(1),
               SnapshotBytes(1, "2026-12-24 07:42:13.50", "C:\\TRIBBS\\NODE1",
                             "C:\\TRIBBS\\CALDEX\\NODE1.CFG", call.ToText()));
  ASSERT_TRUE(watcher_.Start(
      {"/bin/sh", "-c", wine + " cmd /c '" + WineZPath(board_.root()) + "\\recipe.bat'"},
      {{"NO_COLOR", "1"}, {"TZ", "UTC"}}, board_.root()));
  const bool listed = watcher_.WaitFor("listed WINDOWS WANDA on node 1", kWaitMs);
  watcher_.Gather(200);
  StopWatcher(watcher_);
  const bool plain = fs::exists(bbs + "/BLT/LASTTEN.TXT");
  const bool ansi = fs::exists(bbs + "/BLT/LASTTEN.ANS");
  const bool last_call = fs::exists(bbs + "/LASTCALL.FD");
  const std::string list = board_.Read(bbs + "/MWORK/CALDEX.DAT").value_or("");
  fs::remove_all(drive_c + "/BBS");
  fs::remove_all(programs);
  EXPECT_TRUE(listed) << watcher_.output();
  EXPECT_NE(watcher_.output().find("watching C:\\BBS\\C\\TRIBBS\\NODE1\n"), std::string::npos)
      << watcher_.output();
  EXPECT_TRUE(plain);
  EXPECT_TRUE(ansi);
  EXPECT_TRUE(last_call);
  EXPECT_EQ(list.size(), kCallerEntrySize);
}

}  // namespace
}  // namespace caldex::testing
