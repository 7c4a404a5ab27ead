// A board shared by the members of one group, attacked through the watcher.
// The board's user (the victim) runs caldex-watch; a second member of the
// board's group (the attacker), or a user outside it, plants requests,
// configurations, links and hard links in the board's directories, which are
// 3775 as a shared board's are (setgid and sticky), the configurations' own
// C:\CFG 2755. Whatever they do, no run may read, write,
// create or delete a file outside the board, run as anyone but the
// watcher's user, or reach the watcher's terminal; the victim's private
// files keep their contents, owner and mode with nothing created beside
// them; and a proper request is still served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "list/caller_entry.h"
#include "tests/board_fixture.h"
#include "tests/wine_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr uid_t kVictim = 64021;
constexpr uid_t kAttacker = 64022;
constexpr uid_t kOutsider = 64023;  // in no group of the board
constexpr gid_t kBoardGroup = 64020;
constexpr int kWaitMs = 10000;
const std::string kList = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";

// What a test can see of a file: kind and mode, owner, group, contents.
struct FileState {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::string contents;
  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& s) {
  return out << "mode " << std::oct << s.mode << std::dec << ", owner " << s.owner << ":" << s.group
             << ", " << s.contents.size() << " bytes";
}

// Every name below `dir` with its state, the directory itself included.
std::map<std::string, FileState> TreeState(const std::string& dir) {
  std::map<std::string, FileState> tree;
  const auto take = [&](const fs::path& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return;
    FileState state = {.mode = info.st_mode, .owner = info.st_uid, .group = info.st_gid};
    if (S_ISREG(info.st_mode)) {
      FILE* file = fopen(path.c_str(), "rb");
      char buffer[4096];
      size_t got;
      while (file != nullptr && (got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
        state.contents.append(buffer, got);
      }
      if (file != nullptr) fclose(file);
    }
    tree[path.string()] = state;
  };
  take(dir);
  for (const auto& entry : fs::recursive_directory_iterator(dir)) take(entry.path());
  return tree;
}

std::vector<std::string> ListNames(const TempBoard& board) {
  const std::string bytes = board.Read(kList).value_or("");
  std::vector<std::string> names;
  for (size_t at = 0; at + kCallerEntrySize <= bytes.size(); at += kCallerEntrySize) {
    names.push_back(bytes.substr(at + 2, static_cast<unsigned char>(bytes[at + 1])));
  }
  return names;
}

class WatcherAttackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to act as the board's users";
    if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
    for (const char* dir : {"C:\\NODE2", "C:\\NODE3", "C:\\CFG"}) {
      fs::create_directories(board_.Host(dir));
    }
    board_.WriteUsers(9);
    for (const std::string node : {"1", "2", "3"}) {
      DropFile drop;
      drop.name = "CALLER " + node;
      drop.record = node;
      board_.WriteDropFile(drop, "C:\\NODE" + node);
      board_.WriteConfig({"C:\\NODE" + node, "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT",
                          "C:\\BULL\\LAST.ANS"},
                         "C:\\CFG\\NODE" + node + ".CFG");
    }
    // The victim's own files outside the board, which only the victim may
    // read.
    private_ = board_.root() + "/private";
    fs::create_directories(private_);
    board_.Write(private_ + "/secret", "the victim's secret\n");
    board_.Write(private_ + "/list.dat", ListRecord(1, "SECRET HASH", "$6$SALT", 2400, "", ""));
    // The board: everything the victim's, in the board's group, directories
    // 3775 and files 0644, as a shared board is set up; only the victim
    // writes the configurations' directory.
    const auto give = [](const fs::path& path) {
      lchown(path.c_str(), kVictim, kBoardGroup);
      if (fs::is_directory(fs::symlink_status(path))) chmod(path.c_str(), 03775);
    };
    give(board_.root());
    for (const auto& entry : fs::recursive_directory_iterator(board_.root())) give(entry.path());
    chmod(board_.Host("C:\\CFG").c_str(), 02755);
    chmod(private_.c_str(), 0700);
    chmod((private_ + "/secret").c_str(), 0600);
    chmod((private_ + "/list.dat").c_str(), 0600);
    private_before_ = TreeState(private_);
  }

  void TearDown() override {
    if (!CanSwitchUsers() || ProgramsUnderWine()) return;
    EXPECT_EQ(TreeState(private_), private_before_) << "the victim's private files changed";
  }

  // A configuration that an attacker writes: bulletins and LASTCALL.FD
  // into the victim's private directory.
  std::string HostileConfig() const {
    std::string text;
    for (const std::string& line :
         {std::string("C:\\NODE1"), std::string("10"), std::string("100"), std::string("NAME"),
          private_, private_ + "/secret", private_ + "/secret"}) {
      text += line + "\r\n";
    }
    return text;
  }

  // Runs a shell command as `uid`, a member of the board's group unless it
  // is the outsider; TryAs gives its exit code.
  RunResult Shell(uid_t uid, const std::string& command) {
    std::vector<std::string> argv =
        uid == kOutsider ? AsUser(kOutsider, kOutsider) : AsUser(uid, kBoardGroup, {kBoardGroup});
    argv.insert(argv.end(), {"/bin/sh", "-c", "umask 002; " + command});
    return RunCommand(argv, board_.RunEnvironment(), board_.root());
  }
  int TryAs(uid_t uid, const std::string& command) { return Shell(uid, command).exit_code; }
  void As(uid_t uid, const std::string& command) {
    const RunResult result = Shell(uid, command);
    ASSERT_EQ(result.exit_code, 0) << command << "\n" << result.err;
  }

  // What the victim's node writes at the end of a call.
  void VictimRequest(const std::string& node, const std::string& config) {
    As(kVictim, "printf '%s\\r\\n' '" + config + "' >'" + board_.Host(node) + "/CALDEX.RUN'");
  }

  std::vector<std::string> AsVictim() const { return AsUser(kVictim, kBoardGroup, {kBoardGroup}); }

  void StartWatcher(const std::vector<std::string>& args, int directories) {
    std::vector<std::string> argv = AsVictim();
    argv.push_back(CALDEX_WATCHER_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    // The stand-ins and the --then command write beside the drive, a place
    // named to the watcher.
    ASSERT_TRUE(watcher_.Start(
        argv, board_.RunEnvironment({{"CALDEX_WATCH_WRITABLE", board_.root()}}), board_.root()));
    ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs, directories)) << watcher_.output();
  }

  // A proper request of the victim's node 3 is still served.
  void ExpectProperRequestServed() {
    VictimRequest("C:\\NODE3", "C:\\CFG\\NODE3.CFG");
    ASSERT_TRUE(watcher_.WaitFor("C:\\NODE3: running caldex C:\\CFG\\NODE3.CFG", kWaitMs))
        << watcher_.output();
    for (int i = 0; i < 100 && ListNames(board_).empty(); ++i) watcher_.Gather(20);
    EXPECT_EQ(ListNames(board_), std::vector<std::string>{"CALLER 3"}) << watcher_.output();
  }

  TempBoard board_;
  std::string private_;
  std::map<std::string, FileState> private_before_;
  BackgroundProcess watcher_;
};

// The attacker writes a file of the victim's that the group may change,
// then gives it a second name, CALDEX.RUN: the request is the victim's file,
// but what it names is the attacker's.
TEST_F(WatcherAttackTest, HardLinkOfTheVictimsFileAsARequestRunsNothingOfTheAttackers) {
  board_.Write("C:\\BULL\\NOTES.TXT", "the victim's notes\r\n");
  chown(board_.Host("C:\\BULL\\NOTES.TXT").c_str(), kVictim, kBoardGroup);
  chmod(board_.Host("C:\\BULL\\NOTES.TXT").c_str(), 0664);
  StartWatcher({"C:\\NODE1", "C:\\NODE3"}, 2);
  As(kAttacker, "printf '%s' '" + HostileConfig() + "' >'" + board_.Host("C:\\BULL") +
                    "/EVIL.CFG' && chmod 644 '" + board_.Host("C:\\BULL") + "/EVIL.CFG'");
  // In the sticky node directory the second name is made where it stays
  // (the attacker may not rename a name whose file is the victim's), then
  // opened for writing and closed, which the watcher looks at.
  As(kAttacker, "cd '" + board_.drive_c() +
                    "' && printf 'C:\\\\BULL\\\\EVIL.CFG\\r\\n' >BULL/NOTES.TXT && "
                    "ln BULL/NOTES.TXT NODE1/CALDEX.RUN && : >>NODE1/CALDEX.RUN");
  EXPECT_TRUE(
      watcher_.WaitFor("C:\\NODE1: CALDEX.RUN names C:\\BULL\\EVIL.CFG: it belongs to user "
                       "64022, neither caldex-watch's user nor root, not run\n",
                       kWaitMs))
      << watcher_.output();
  ExpectProperRequestServed();
  EXPECT_EQ(watcher_.Stop(), 0);
  EXPECT_EQ(watcher_.Count("running caldex"), 1) << watcher_.output();
}

// The victim's requests name configurations that others control, each its
// own way, in C:\SHARED, a directory the group may write; none of them runs,
// and each is refused for what the file itself is, which is looked at first.
TEST_F(WatcherAttackTest, ConfigurationsOthersControlAreRefused) {
  struct Case {
    std::string name;
    std::string plant;  // run in C:\SHARED as `planter`
    std::string said;   // after "CALDEX.RUN names C:\SHARED\<name>: "
    uid_t planter = kAttacker;
  };
  const std::string hostile = HostileConfig();
  const std::vector<Case> cases = {
      {"OWNED.CFG",
       "printf '%s' '" + hostile + "' >NEW.TMP && chmod 644 NEW.TMP && mv NEW.TMP OWNED.CFG",
       "it belongs to user 64022, neither caldex-watch's user nor root"},
      {"GROUPW.CFG", "printf '%s' '" + hostile + "' >GROUPW.CFG",
       "it has the group write bit (mode 0664)"},
      // A member of the group has the group's permissions; everyone else
      // the other's.
      {"OTHERW.CFG", "printf '%s' '" + hostile + "' >OTHERW.CFG",
       "it has the other write bit (mode 0646)", kOutsider},
      {"LINKED.CFG", "ln -s ../CFG/NODE1.CFG LINKED.CFG",
       "Link C:\\SHARED\\LINKED.CFG not followed: it belongs to another user"},
      {"FIFO.CFG", "mkfifo -m 644 FIFO.CFG", "it is not a regular file"},
      {"TWICE.CFG", "", "it has 2 names"},
  };
  // The victim's files that others could change: one left writable by the
  // group, one by everyone, one with a second name (under
  // fs.protected_hardlinks=0, anyone may give a file another name).
  const std::string shared = board_.Host("C:\\SHARED");
  fs::create_directories(shared);
  chown(shared.c_str(), kVictim, kBoardGroup);
  chmod(shared.c_str(), 03775);
  for (const char* name : {"GROUPW.CFG", "OTHERW.CFG", "TWICE.CFG"}) {
    const std::string path = shared + "/" + name;
    board_.Write(path, board_.Read("C:\\CFG\\NODE1.CFG").value());
    chown(path.c_str(), kVictim, kBoardGroup);
    chmod(path.c_str(), std::string(name) == "GROUPW.CFG" ? 0664 : 0644);
  }
  chmod((shared + "/OTHERW.CFG").c_str(), 0646);
  ASSERT_EQ(link((shared + "/TWICE.CFG").c_str(), board_.Host("C:\\BULL\\TWICE.BAK").c_str()), 0);
  std::vector<std::string> args;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string node = "C:\\ATTACK" + std::to_string(i + 1);
    fs::create_directories(board_.Host(node));
    chown(board_.Host(node).c_str(), kVictim, kBoardGroup);
    args.push_back(node);
  }
  args.push_back("C:\\NODE3");
  for (const Case& c : cases) {
    if (!c.plant.empty()) As(c.planter, "cd '" + shared + "' && " + c.plant);
  }
  StartWatcher(args, static_cast<int>(args.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string node = "C:\\ATTACK" + std::to_string(i + 1);
    VictimRequest(node, "C:\\SHARED\\" + cases[i].name);
    EXPECT_TRUE(watcher_.WaitFor(node + ": CALDEX.RUN names C:\\SHARED\\" + cases[i].name + ": " +
                                     cases[i].said + ", not run\n",
                                 kWaitMs))
        << cases[i].name << "\n"
        << watcher_.output();
  }
  ExpectProperRequestServed();
  EXPECT_EQ(watcher_.Stop(), 0);
  EXPECT_EQ(watcher_.Count("running caldex"), 1) << watcher_.output();
  EXPECT_FALSE(board_.Exists("C:\\BULL\\LAST.TXT.x"));
}

// A setgid node directory that others can write gives their files the
// board's group: neither their own configuration nor the victim's one that
// stands beside their files runs, and the sticky bit keeps them from putting
// one in place of the victim's.
TEST_F(WatcherAttackTest, SetgidNodeDirectoryOthersCanWriteRunsNoConfigurationOfTheirs) {
  for (const char* node : {"C:\\NODE1", "C:\\NODE2"}) chmod(board_.Host(node).c_str(), 03777);
  board_.WriteConfig(
      {"C:\\NODE2", "10", "100", "NAME", "C:\\FD", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
      "C:\\NODE2\\NODE2.CFG");
  chown(board_.Host("C:\\NODE2\\NODE2.CFG").c_str(), kVictim, kBoardGroup);
  StartWatcher({"C:\\NODE1", "C:\\NODE2", "C:\\NODE3"}, 3);
  const std::string hostile = HostileConfig();
  As(kOutsider, "cd '" + board_.Host("C:\\NODE1") + "' && printf '%s' '" + hostile +
                    "' >OWN.CFG && chmod 644 OWN.CFG && "
                    "printf 'C:\\\\NODE1\\\\OWN.CFG\\r\\n' >CALDEX.RUN");
  EXPECT_TRUE(
      watcher_.WaitFor("C:\\NODE1: CALDEX.RUN names C:\\NODE1\\OWN.CFG: it belongs to "
                       "user 64023, neither caldex-watch's user nor root, not run\n",
                       kWaitMs))
      << watcher_.output();
  EXPECT_NE(TryAs(kOutsider, "cd '" + board_.Host("C:\\NODE2") + "' && printf '%s' '" + hostile +
                                 "' >NEW.TMP && chmod 644 NEW.TMP && mv -f NEW.TMP NODE2.CFG"),
            0);
  VictimRequest("C:\\NODE2", "C:\\NODE2\\NODE2.CFG");
  EXPECT_TRUE(watcher_.WaitFor("C:\\NODE2: CALDEX.RUN names C:\\NODE2\\NODE2.CFG: its directory " +
                                   board_.Host("C:\\NODE2") +
                                   " has the group and other write bits (mode 3777), not run\n",
                               kWaitMs))
      << watcher_.output();
  ExpectProperRequestServed();
  EXPECT_EQ(watcher_.Stop(), 0);
  EXPECT_EQ(watcher_.Count("running caldex"), 1) << watcher_.output();
}

// Requests that name, as their configuration, a file of the victim's own
// (one name, mode 0644) whose text a member chose: the victim's node wrote
// it where the group may write, or it lies below a directory the group may
// write without the sticky bit. Each would write over USERS.DAT or the
// victim's .bashrc; none runs.
TEST_F(WatcherAttackTest, ConfigurationsOfTheVictimsThatOthersShapedAreRefused) {
  const std::string bashrc = private_ + "/.bashrc";
  board_.Write(bashrc, "PS1='$ '\n");
  chown(bashrc.c_str(), kVictim, kBoardGroup);
  chmod(bashrc.c_str(), 0644);
  private_before_ = TreeState(private_);
  // C:\OLD\CFG is 2755, as configurations' directories are, below a
  // directory of the old recipe (2775): the group could rename it away.
  // C:\OLDBULL is a bulletins' directory of the old recipe.
  fs::create_directories(board_.Host("C:\\OLD\\CFG"));
  fs::create_directories(board_.Host("C:\\OLDBULL"));
  for (const char* dir : {"C:\\OLD", "C:\\OLD\\CFG", "C:\\OLDBULL"}) {
    chown(board_.Host(dir).c_str(), kVictim, kBoardGroup);
    chmod(board_.Host(dir).c_str(), 02775);
  }
  chmod(board_.Host("C:\\OLD\\CFG").c_str(), 02755);
  const std::string users = board_.Host("C:\\TRIBBS\\MWORK\\USERS.DAT");
  const std::string users_before = board_.Read(users).value();
  // The member's text: the plain bulletin over USERS.DAT, the ANSI one
  // over .bashrc.
  std::string shaped;
  for (const std::string& line : {std::string("C:\\NODE1"), std::string("10"), std::string("100"),
                                  std::string("NAME"), std::string("C:\\FD"), users, bashrc}) {
    shaped += line + "\r\n";
  }
  struct Case {
    std::string what;
    std::string config;  // the victim's file, written with the member's text
    bool snapshot;       // named by a snapshot request rather than CALDEX.RUN
    std::string said;    // after "<request> names <config>: "
  };
  const std::vector<Case> cases = {
      {"a file the victim's node wrote in a node directory", "C:\\ATTACK1\\CALLER.TXT", false,
       "its directory " + board_.Host("C:\\ATTACK1") + " has the group write bit (mode 3775)"},
      {"a bulletin", "C:\\BULL\\NEWS.TXT", false,
       "its directory " + board_.Host("C:\\BULL") + " has the group write bit (mode 3775)"},
      {"a snapshot request DOSBox wrote, kept aside, named by another", "C:\\ATTACK3\\CDX00009.REF",
       true,
       "its directory " + board_.Host("C:\\ATTACK3") + " has the group write bit (mode 3775)"},
      {"a bulletin in a directory of the old recipe", "C:\\OLDBULL\\NEWS.TXT", false,
       "its directory " + board_.Host("C:\\OLDBULL") + " has the group write bit (mode 2775)"},
      {"a file below a group-writable directory without the sticky bit", "C:\\OLD\\CFG\\NODE.CFG",
       false,
       "the directory " + board_.Host("C:\\OLD") +
           " above it has the group write bit and no sticky bit (mode 2775)"},
  };
  std::vector<std::string> args;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string node = "C:\\ATTACK" + std::to_string(i + 1);
    fs::create_directories(board_.Host(node));
    chown(board_.Host(node).c_str(), kVictim, kBoardGroup);
    chmod(board_.Host(node).c_str(), 03775);
    args.push_back(node);
    As(kVictim, "printf '%s' '" + shaped + "' >'" + board_.Host(cases[i].config) +
                    "' && chmod 644 '" + board_.Host(cases[i].config) + "'");
  }
  args.push_back("C:\\NODE3");
  StartWatcher(args, static_cast<int>(args.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string node = "C:\\ATTACK" + std::to_string(i + 1);
    std::string request = "CALDEX.RUN";
    if (c.snapshot) {
      request = "CDX00001.REQ";
      const std::string bytes =
          "CALDEX REQUEST 1\r\nSEQUENCE 00000001\r\nTIME 2026-12-24 "
          "09:00:00.00\r\nDIRECTORY " +
          node + "\r\nARGUMENT " + c.config + "\r\nDROP 3\r\n1\r\nEND\r\n";
      As(kAttacker, "printf '%s' '" + bytes + "' >'" + board_.Host(node) + "/NEW.TMP' && mv '" +
                        board_.Host(node) + "/NEW.TMP' '" + board_.Host(node) + "/" + request +
                        "'");
    } else {
      As(kAttacker, "printf '%s\\r\\n' '" + c.config + "' >'" + board_.Host(node) +
                        "/NEW.TMP' && mv '" + board_.Host(node) + "/NEW.TMP' '" +
                        board_.Host(node) + "/" + request + "'");
    }
    EXPECT_TRUE(watcher_.WaitFor(
        node + ": " + request + " names " + c.config + ": " + c.said + ", not run\n", kWaitMs))
        << watcher_.output();
  }
  ExpectProperRequestServed();
  EXPECT_EQ(watcher_.Stop(), 0);
  EXPECT_EQ(watcher_.Count("running caldex"), 1) << watcher_.output();
  EXPECT_EQ(board_.Read(users), users_before);
}

// A node directory that others may write is watched only with the sticky
// bit, under which nobody renames or replaces another's request or reply:
// at the start and whenever it comes back without the bit, one line says
// to chmod +t it, and once it has the bit it is watched.
TEST_F(WatcherAttackTest, NodeDirectoryOthersMayWriteIsWatchedOnlyWithTheStickyBit) {
  struct Case {
    mode_t mode;
    std::string bits;  // empty: watched as it is
  };
  const std::vector<Case> cases = {
      {02775, "group write bit"},
      {0757, "other write bit"},
      {0777, "group and other write bits"},
      {03775, ""},
      {01777, ""},
      {02755, ""},
  };
  std::vector<std::string> args;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string node = "C:\\MODE" + std::to_string(i + 1);
    fs::create_directories(board_.Host(node));
    chown(board_.Host(node).c_str(), kVictim, kBoardGroup);
    chmod(board_.Host(node).c_str(), cases[i].mode);
    args.push_back(node);
  }
  args.push_back("C:\\NODE3");
  const auto refusal = [&](const std::string& node, const std::string& bits, mode_t mode) {
    char octal[8];
    snprintf(octal, sizeof(octal), "%04o", static_cast<unsigned>(mode));
    return node + ": cannot watch " + board_.Host(node) + ": it has the " + bits +
           " and no sticky bit (mode " + octal + "): chmod +t it; looking for it every second\n";
  };
  std::vector<std::string> argv = AsVictim();
  argv.push_back(CALDEX_WATCHER_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  ASSERT_TRUE(watcher_.Start(argv, board_.RunEnvironment(), board_.root()));
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE3: watching", kWaitMs)) << watcher_.output();
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string node = "C:\\MODE" + std::to_string(i + 1);
    SCOPED_TRACE(node);
    if (cases[i].bits.empty()) {
      EXPECT_EQ(watcher_.Count(node + ": watching " + board_.Host(node) + "\n"), 1)
          << watcher_.output();
    } else {
      EXPECT_TRUE(watcher_.WaitFor(refusal(node, cases[i].bits, cases[i].mode), kWaitMs))
          << watcher_.output();
    }
  }
  // Said once while it stays so; watched once it has the bit.
  watcher_.Gather(2500);
  EXPECT_EQ(watcher_.Count(refusal("C:\\MODE1", "group write bit", 02775)), 1) << watcher_.output();
  chmod(board_.Host("C:\\MODE1").c_str(), 03775);
  EXPECT_TRUE(watcher_.WaitFor("C:\\MODE1: directory is back, watching", kWaitMs))
      << watcher_.output();
  // A watched one made again without the bit.
  const std::string again = board_.Host("C:\\MODE4");
  As(kVictim, "mv '" + again + "' '" + again + ".OLD' && mkdir '" + again + "' && chmod 2775 '" +
                  again + "'");
  EXPECT_TRUE(watcher_.WaitFor("C:\\MODE4: directory is gone", kWaitMs)) << watcher_.output();
  EXPECT_TRUE(watcher_.WaitFor(refusal("C:\\MODE4", "group write bit", 02775), kWaitMs))
      << watcher_.output();
  As(kAttacker, "printf 'C:\\\\CFG\\\\NODE1.CFG\\r\\n' >'" + again + "/CALDEX.RUN'");
  watcher_.Gather(1500);
  EXPECT_EQ(watcher_.Count("running caldex"), 0) << watcher_.output();
  ExpectProperRequestServed();
  EXPECT_EQ(watcher_.Stop(), 0);
}

// The configuration swapped between the watcher's check and caldex's own
// open: a stand-in caldex moves the attacker's file over it, as a group
// member who could write C:\CFG could, then starts the real one, which
// refuses the file.
TEST_F(WatcherAttackTest, ConfigurationSwappedAfterTheCheckIsRefusedByCaldex) {
  const std::string cfg = board_.Host("C:\\CFG");
  const std::string bull = board_.Host("C:\\BULL");
  As(kAttacker, "printf '%s' '" + HostileConfig() + "' >'" + bull + "/SWAP.CFG' && chmod 644 '" +
                    bull + "/SWAP.CFG'");
  const std::string swapper = board_.root() + "/swapping-caldex";
  board_.Write(swapper, "#!/bin/sh\ncase \"$3\" in *NODE1.CFG) mv -f '" + bull + "/SWAP.CFG' '" +
                            cfg + "/NODE1.CFG';; esac\nexec '" + CALDEX_UPDATER_BINARY +
                            "' \"$@\"\n");
  chmod(swapper.c_str(), 0755);
  StartWatcher({"--caldex", swapper, "C:\\NODE1", "C:\\NODE3"}, 2);
  VictimRequest("C:\\NODE1", "C:\\CFG\\NODE1.CFG");
  EXPECT_TRUE(
      watcher_.WaitFor("C:\\NODE1: Configuration C:\\CFG\\NODE1.CFG is not the file "
                       "caldex-watch checked, not run.\n",
                       kWaitMs))
      << watcher_.output();
  watcher_.Gather(200);
  EXPECT_TRUE(ListNames(board_).empty());
  ExpectProperRequestServed();
  EXPECT_EQ(watcher_.Stop(), 0);
}

// caldex itself, started with the identity of another file than the one it
// opens, or with one it cannot read, writes nothing; with the right one it
// runs as ever.
TEST_F(WatcherAttackTest, CaldexRunsOnlyWithTheConfigurationItWasToldOf) {
  struct stat info;
  ASSERT_EQ(stat(board_.Host("C:\\CFG\\NODE1.CFG").c_str(), &info), 0);
  const std::string right = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  const std::string stale = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  const auto board_files = [&] { return TreeState(board_.root()); };
  for (const std::string& value : {stale, std::string(""), std::string("x"), right + "0"}) {
    const auto before = board_files();
    const RunResult run =
        board_.RunAs(AsVictim(), {"C:\\CFG\\NODE1.CFG"}, {{"CALDEX_WATCH_CONFIG", value}});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find("Configuration C:\\CFG\\NODE1.CFG is not the file caldex-watch "
                           "checked, not run.\n"),
              std::string::npos)
        << value << "\n"
        << run.out << run.err;
    EXPECT_EQ(board_files(), before) << value;
  }
  const RunResult run =
      board_.RunAs(AsVictim(), {"C:\\CFG\\NODE1.CFG"}, {{"CALDEX_WATCH_CONFIG", right}});
  EXPECT_EQ(run.err.find("not the file"), std::string::npos) << run.err;
  EXPECT_EQ(ListNames(board_), std::vector<std::string>{"CALLER 1"}) << run.err;
}

// The list swapped for a link to a secret of the victim's between a run and
// the --then command: the page the command writes does not show it.
TEST_F(WatcherAttackTest, ThenCommandShowsNoSecretLinkedInPlaceOfTheList) {
  const std::string ran = board_.root() + "/ran";
  const std::string swapped = board_.root() + "/swapped";
  const std::string holding = board_.root() + "/holding-caldex";
  board_.Write(holding, "#!/bin/sh\n'" + std::string(CALDEX_UPDATER_BINARY) + "' \"$@\"\n: >'" +
                            ran + "'\nfor i in $(seq 100); do [ -e '" + swapped +
                            "' ] && exit 0; sleep 0.1; done\n");
  chmod(holding.c_str(), 0755);
  const std::string page = board_.root() + "/page.txt";
  // The list's directory without the sticky bit, as on a board of the old
  // recipe, so that the attacker can put her link in place of the list.
  chmod(board_.Host("C:\\TRIBBS\\MWORK").c_str(), 02775);
  StartWatcher({"--caldex", holding, "--then",
                "'" + std::string(CALDEX_LISTER_BINARY) + "' --format text --output '" + page +
                    "'; echo listed",
                "C:\\NODE1"},
               1);
  VictimRequest("C:\\NODE1", "C:\\CFG\\NODE1.CFG");
  for (int i = 0; i < 200 && !fs::exists(ran); ++i) watcher_.Gather(20);
  ASSERT_TRUE(fs::exists(ran)) << watcher_.output();
  As(kAttacker, "cd '" + board_.Host("C:\\TRIBBS\\MWORK") + "' && ln -s '" + private_ +
                    "/list.dat' NEW.TMP && mv -f NEW.TMP CALDEX.DAT");
  board_.Write(swapped, "");
  ASSERT_TRUE(watcher_.WaitFor("C:\\NODE1: then: listed", kWaitMs)) << watcher_.output();
  EXPECT_EQ(watcher_.Stop(), 0);
  EXPECT_EQ(board_.Read(page).value_or("").find("SECRET"), std::string::npos)
      << board_.Read(page).value_or("");
  EXPECT_EQ(watcher_.output().find("SECRET"), std::string::npos) << watcher_.output();
}

// A watcher started from a terminal, holding a descriptor it was given: a
// run has no controlling terminal (so TIOCSTI cannot type into the
// watcher's), leads a session of its own and holds only 0 to 2.
TEST_F(WatcherAttackTest, ARunReachesNeitherTheWatchersTerminalNorItsDescriptors) {
  if (access("/usr/bin/script", X_OK) != 0) {
    GTEST_SKIP() << "script is not installed (Debian package bsdutils)";
  }
  const std::string report = board_.root() + "/report";
  const std::string looking = board_.root() + "/looking-caldex";
  board_.Write(looking, "#!/bin/sh\nexec >>'" + report +
                            "'\nif (: </dev/tty) 2>/dev/null; then echo tty=yes; else echo "
                            "tty=no; fi\necho \"pid=$$ session=$(cut -d' ' -f6 /proc/$$/stat) "
                            "tty_nr=$(cut -d' ' -f7 /proc/$$/stat)\"\nexec ls -l /proc/self/fd\n");
  chmod(looking.c_str(), 0755);
  const std::string terminal = board_.root() + "/watcher-tty";
  std::vector<std::string> argv = AsVictim();
  argv.insert(argv.end(), {"/usr/bin/script", "-qefc",
                           "tty >'" + terminal + "'; exec 7<'" + private_ + "/secret'; exec '" +
                               CALDEX_WATCHER_BINARY + "' --caldex '" + looking + "' 'C:\\NODE1'",
                           "/dev/null"});
  ASSERT_TRUE(watcher_.Start(
      argv, board_.RunEnvironment({{"SHELL", "/bin/sh"}, {"CALDEX_WATCH_WRITABLE", board_.root()}}),
      board_.root()));
  ASSERT_TRUE(watcher_.WaitFor("watching", kWaitMs)) << watcher_.output();
  VictimRequest("C:\\NODE1", "C:\\CFG\\NODE1.CFG");
  for (int i = 0; i < 200 && board_.Read(report).value_or("").find("/proc") == std::string::npos;
       ++i) {
    watcher_.Gather(20);
  }
  watcher_.Stop();
  ASSERT_EQ(board_.Read(terminal).value_or("").rfind("/dev/pts/", 0), 0u)
      << "the watcher had no terminal: " << board_.Read(terminal).value_or("");
  const std::string said = board_.Read(report).value_or("");
  EXPECT_NE(said.find("tty=no\n"), std::string::npos) << said;
  const size_t pid_at = said.find("pid=");
  ASSERT_NE(pid_at, std::string::npos) << said;
  const std::string pid = said.substr(pid_at + 4, said.find(' ', pid_at) - pid_at - 4);
  EXPECT_NE(said.find("pid=" + pid + " session=" + pid + " tty_nr=0\n"), std::string::npos) << said;
  // ls's own descriptor 3 is its look at /proc/self/fd.
  std::vector<std::string> descriptors;
  size_t at = 0;
  while ((at = said.find(" -> ", at)) != std::string::npos) {
    const size_t start = said.rfind(' ', at - 1) + 1;
    const size_t end = said.find('\n', at);
    descriptors.push_back(said.substr(start, at - start) + " " +
                          said.substr(at + 4, end - at - 4).substr(0, 5));
    at = end;
  }
  EXPECT_EQ(descriptors,
            (std::vector<std::string>{"0 /dev/", "1 " + report.substr(0, 5), "2 pipe:", "3 /proc"}))
      << said;
}

// The watched directory swapped for the attacker's link to a directory of
// the victim's that holds a request: the link is said and not followed, the
// request there stays, and the node is watched again once a real directory
// is back.
TEST_F(WatcherAttackTest, WatchedDirectorySwappedForALinkIsNotActedOn) {
  board_.Write(private_ + "/CALDEX.RUN", "C:\\CFG\\NODE1.CFG\r\n");
  chown((private_ + "/CALDEX.RUN").c_str(), kVictim, kBoardGroup);
  private_before_ = TreeState(private_);
  // The node directory in one without the sticky bit, as on a board of the
  // old recipe, so that the attacker can rename it away; the configurations
  // lie elsewhere.
  const std::string nodes = board_.Host("C:\\NODES");
  fs::create_directories(nodes + "/NODE1");
  for (const std::string& dir : {nodes, nodes + "/NODE1"}) {
    chown(dir.c_str(), kVictim, kBoardGroup);
    chmod(dir.c_str(), dir == nodes ? 02775 : 03775);
  }
  StartWatcher({"C:\\NODES\\NODE1", "C:\\NODE3"}, 2);
  As(kAttacker, "cd '" + nodes + "' && mv NODE1 NODE1.OLD && ln -s '" + private_ + "' NODE1");
  EXPECT_TRUE(watcher_.WaitFor("C:\\NODES\\NODE1: directory is gone", kWaitMs))
      << watcher_.output();
  EXPECT_TRUE(
      watcher_.WaitFor("C:\\NODES\\NODE1: Link C:\\NODES\\NODE1 not followed: it belongs to "
                       "another user; looking for it every second\n",
                       kWaitMs))
      << watcher_.output();
  watcher_.Gather(1500);
  As(kAttacker, "cd '" + nodes + "' && rm NODE1 && mv NODE1.OLD NODE1");
  EXPECT_TRUE(watcher_.WaitFor("C:\\NODES\\NODE1: directory is back", kWaitMs))
      << watcher_.output();
  VictimRequest("C:\\NODES\\NODE1", "C:\\CFG\\NODE1.CFG");
  EXPECT_TRUE(watcher_.WaitFor("C:\\NODES\\NODE1: running caldex C:\\CFG\\NODE1.CFG", kWaitMs))
      << watcher_.output();
  for (int i = 0; i < 100 && ListNames(board_).empty(); ++i) watcher_.Gather(20);
  EXPECT_EQ(ListNames(board_), std::vector<std::string>{"CALLER 1"}) << watcher_.output();
  EXPECT_EQ(watcher_.Stop(), 0);
  EXPECT_EQ(watcher_.Count("running caldex"), 1) << watcher_.output();
}

}  // namespace
}  // namespace caldex::testing
