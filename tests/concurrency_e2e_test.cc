// Many nodes ending their calls at the same moment, and runs killed half way.
//
// The stress rounds start up to 32 runs at one instant on one shared board:
// every child blocks on a pipe until the parent closes it. Each node writes
// its own plain bulletin, a snapshot of the list as that run saved it, so the
// order in which the runs took the lock can be rebuilt afterwards: the entry
// before a run's own one in its snapshot is the caller of the run before it.
// With the lock those links form one chain through every caller of the round;
// a lost caller is one the chain never reaches.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "list/bulletin.h"
#include "list/caller_entry.h"
#include "list/caller_list.h"
#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {

constexpr int kNodes = 32;
constexpr size_t kLastCallBytes = 224;

std::string Format(const char* pattern, int a, int b = 0) {
  char text[64];
  snprintf(text, sizeof(text), pattern, a, b);
  return text;
}

std::string NodeDir(int node) {
  return Format("C:\\NODE%02d", node);
}
std::string CallerName(int round, int node) {
  return Format("R%02d CALLER %02d", round, node);
}
std::string CityOf(int node) {
  return Format("CITY %02d", node);
}
// The logon time TempBoard::WriteUsers puts into user record `record`.
std::string LogonOf(int record) {
  return Format("%02d:%02d", record % 24, (record * 7) % 60);
}

// One node's run of the updater, ready to be started many times.
class Launch {
 public:
  // `as_user` (from AsUser) runs the program as another user.
  Launch(const TempBoard& board, const std::string& config, const std::string& lock_timeout,
         const std::vector<std::string>& as_user = {})
      : launch_{.argv = as_user,
                .env = board.RunEnvironment({{"CALDEX_LOCK_TIMEOUT", lock_timeout}}),
                .cwd = board.root()} {
    launch_.argv.push_back(CALDEX_UPDATER_BINARY);
    launch_.argv.push_back(config);
  }

  // Starts a run that waits until `gate` reads end of file (when gate >= 0),
  // with standard error going to `error_log`. With `traced`, the child stops
  // itself for the parent to trace it.
  pid_t Start(int gate, int gate_writer, const std::string& error_log, bool traced = false) const {
    ProcessLaunch launch = launch_;
    launch.gate = gate;
    launch.gate_writer = gate_writer;
    launch.traced = traced;
    launch.err = open(error_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = StartProcess(launch);
    if (launch.err >= 0) close(launch.err);
    return pid;
  }

 private:
  ProcessLaunch launch_;
};

std::string ReadHostFile(const std::string& path) {
  std::string text;
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return text;
  char buffer[4096];
  size_t got;
  while ((got = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
  fclose(file);
  return text;
}

std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(dir);
  return names;
}

// A counted field as the program builds it: a length within the capacity
// and zeros after the text.
bool WellFormedText(const std::string& record, size_t offset, size_t capacity) {
  const size_t length = static_cast<uint8_t>(record[offset]);
  if (length > capacity) return false;
  for (size_t i = length; i < capacity; ++i) {
    if (record[offset + 1 + i] != '\0') return false;
  }
  return true;
}

std::string TextAt(const std::string& record, size_t offset) {
  return record.substr(offset + 1, static_cast<uint8_t>(record[offset]));
}

bool IsClockTime(const std::string& text) {
  return text.size() == 5 && isdigit(static_cast<unsigned char>(text[0])) &&
         isdigit(static_cast<unsigned char>(text[1])) && text[2] == ':' &&
         isdigit(static_cast<unsigned char>(text[3])) &&
         isdigit(static_cast<unsigned char>(text[4])) && text.substr(0, 2) < "24" &&
         text.substr(3, 2) < "60";
}

// What a record must hold for the caller on `node`, except the name, which
// the caller checks against the names it wrote.
::testing::AssertionResult WellFormedRecord(const std::string& record, int node) {
  if (record.size() != kCallerEntrySize) return ::testing::AssertionFailure() << "short record";
  if (!WellFormedText(record, kEntryNameOffset, 31) ||
      !WellFormedText(record, kEntryCityOffset, 31) ||
      !WellFormedText(record, kEntryLogonOffset, 5) ||
      !WellFormedText(record, kEntryLogoffOffset, 5)) {
    return ::testing::AssertionFailure() << "damaged counted string";
  }
  const int rate = static_cast<uint8_t>(record[65]) | static_cast<uint8_t>(record[66]) << 8;
  if (static_cast<uint8_t>(record[0]) != node || TextAt(record, kEntryCityOffset) != CityOf(node) ||
      rate != 1200 * node || TextAt(record, kEntryLogonOffset) != LogonOf(node) ||
      !IsClockTime(TextAt(record, kEntryLogoffOffset))) {
    return ::testing::AssertionFailure() << "record fields do not match node " << node;
  }
  return ::testing::AssertionSuccess();
}

// The caller names a plain bulletin lists, oldest first.
std::vector<std::string> NamesInBulletin(const std::string& bulletin) {
  static const std::regex kName("R\\d\\d CALLER \\d\\d");
  std::vector<std::string> names;
  for (auto it = std::sregex_iterator(bulletin.begin(), bulletin.end(), kName);
       it != std::sregex_iterator(); ++it) {
    names.push_back(it->str());
  }
  return names;
}

// A board of kNodes nodes sharing C:\TRIBBS\MWORK, C:\FD and the ANSI
// bulletin; each node has its own configuration, drop file and plain bulletin.
class MultiNodeBoard {
 public:
  MultiNodeBoard() {
    board_.WriteUsers(kNodes);
    for (int node = 1; node <= kNodes; ++node) {
      mkdir(board_.Host(NodeDir(node)).c_str(), 0755);
      configs_[node] = board_.WriteConfig({NodeDir(node), "10", "100", "NAME", "C:\\FD",
                                           NodeDir(node) + "\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
                                          NodeDir(node) + "\\CALDEX.CFG");
    }
    mkdir((board_.root() + "/logs").c_str(), 0755);
    board_.Write("C:\\FD\\LASTCALL.FD", SeededLastCall());
  }

  // 224 bytes whose carried numbers are all non-zero.
  static std::string SeededLastCall() {
    std::string record(kLastCallBytes, '\0');
    for (size_t i = 72; i < 84; ++i) record[i] = static_cast<char>(0x40 + i % 50);
    for (size_t i = 156; i < kLastCallBytes; ++i) record[i] = static_cast<char>(0x80 + i % 70);
    return record;
  }

  const TempBoard& board() const { return board_; }

  struct Round {
    std::vector<int> exit_codes;
    std::vector<std::string> logs;
    double wall_ms = 0;
  };

  // Runs the callers of `round` on `nodes`, all released at the same instant.
  Round RunAtOnce(int round, const std::vector<int>& nodes, const std::string& lock_timeout) {
    std::vector<Launch> launches;
    launches.reserve(nodes.size());
    for (int node : nodes) {
      DropFile drop;
      drop.record = std::to_string(node);
      drop.name = CallerName(round, node);
      drop.city = CityOf(node);
      drop.node = std::to_string(node);
      drop.rate = std::to_string(1200 * node);
      board_.WriteDropFile(drop, NodeDir(node));
      launches.emplace_back(board_, configs_[node], lock_timeout);
    }
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (size_t i = 0; i < nodes.size(); ++i) {
      pids.push_back(launches[i].Start(gate[0], gate[1], LogPath(nodes[i])));
    }
    close(gate[0]);
    const auto start = std::chrono::steady_clock::now();
    close(gate[1]);
    Round result;
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      result.exit_codes.push_back(ExitCodeOf(status));
    }
    result.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (int node : nodes) result.logs.push_back(ReadHostFile(LogPath(node)));
    return result;
  }

  std::string PlainBulletin(int node) const {
    return board_.Read(NodeDir(node) + "\\LAST.TXT").value_or("");
  }

  // The callers of the round reached by walking back from the newest entry
  // of the list, run by run, through the nodes' own bulletins.
  std::vector<std::string> LockOrder(int round, const std::vector<int>& nodes,
                                     const std::string& newest) const {
    std::map<std::string, std::vector<std::string>> snapshots;
    for (int node : nodes)
      snapshots[CallerName(round, node)] = NamesInBulletin(PlainBulletin(node));
    std::vector<std::string> chain;
    std::set<std::string> seen;
    std::string current = newest;
    while (snapshots.count(current) != 0 && seen.insert(current).second) {
      chain.insert(chain.begin(), current);
      const std::vector<std::string>& snapshot = snapshots[current];
      if (snapshot.size() < 2 || snapshot.back() != current) break;
      current = snapshot[snapshot.size() - 2];
    }
    return chain;
  }

 private:
  std::string LogPath(int node) const { return board_.root() + Format("/logs/node%02d.err", node); }

  TempBoard board_;
  std::map<int, std::string> configs_;
};

std::vector<int> FirstNodes(int count) {
  std::vector<int> nodes;
  for (int node = 1; node <= count; ++node) nodes.push_back(node);
  return nodes;
}

TEST(ConcurrencyE2eTest, SimultaneousRunsOnAllNodesLoseNoCaller) {
  MultiNodeBoard multi;
  const TempBoard& board = multi.board();
  constexpr int kRounds = 8;
  std::vector<std::string> previous_names;  // the list before the round, oldest first
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Odd rounds start from an empty list with ten callers, who must all be
    // listed; even rounds run every node on top of the list left before.
    const bool from_empty = round % 2 == 1;
    if (from_empty) {
      unlink(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT").c_str());
      previous_names.clear();
    }
    const std::vector<int> nodes = FirstNodes(from_empty ? 10 : kNodes);
    // A generous wait: the test is about the lock, not about its timeout.
    const MultiNodeBoard::Round result = multi.RunAtOnce(round, nodes, "300");
    std::cout << "round " << round << ": " << nodes.size() << " runs at once took "
              << result.wall_ms << " ms\n";
    for (size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(result.exit_codes[i], 0) << "node " << nodes[i];
      EXPECT_EQ(result.logs[i].find("File Error"), std::string::npos) << result.logs[i];
      EXPECT_EQ(result.logs[i].find("without the lock"), std::string::npos) << result.logs[i];
    }

    const std::string list = board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("");
    ASSERT_EQ(list.size(), kMaxCallers * kCallerEntrySize);
    std::set<std::string> names;
    std::vector<std::string> listed;
    for (size_t at = 0; at < list.size(); at += kCallerEntrySize) {
      const std::string record = list.substr(at, kCallerEntrySize);
      const int node = static_cast<uint8_t>(record[0]);
      EXPECT_TRUE(WellFormedRecord(record, node));
      EXPECT_EQ(TextAt(record, kEntryNameOffset), CallerName(round, node));
      names.insert(TextAt(record, kEntryNameOffset));
      listed.push_back(TextAt(record, kEntryNameOffset));
    }
    EXPECT_EQ(names.size(), kMaxCallers) << "the last ten callers are distinct";

    // Every caller of the round is on the chain of lock holders, and every
    // run saved the list its predecessor had saved, plus itself.
    const std::vector<std::string> order = multi.LockOrder(round, nodes, listed.back());
    EXPECT_EQ(order.size(), nodes.size());
    std::vector<std::string> expected = previous_names;
    for (const std::string& name : order) {
      expected.push_back(name);
      if (expected.size() > kMaxCallers) expected.erase(expected.begin());
      const int node = std::stoi(name.substr(name.size() - 2));
      EXPECT_EQ(NamesInBulletin(multi.PlainBulletin(node)), expected) << name;
    }
    EXPECT_EQ(expected, listed);
    previous_names = listed;

    // The bulletins the last run wrote are those of the saved list.
    CallerList saved;
    DecodeCallerList(reinterpret_cast<const uint8_t*>(list.data()), list.size(), &saved);
    static char rendered[kAnsiBufferSize];
    const size_t ansi_size = RenderAnsiBulletin(saved, rendered, sizeof(rendered));
    EXPECT_EQ(board.Read("C:\\BULL\\LAST.ANS").value_or(""), std::string(rendered, ansi_size));
    const size_t plain_size = RenderPlainBulletin(saved, rendered, sizeof(rendered));
    EXPECT_EQ(multi.PlainBulletin(saved.slots[kMaxCallers - 1].node),
              std::string(rendered, plain_size));

    // LASTCALL.FD names the newest caller and keeps its carried numbers.
    const std::string last_call = board.Read("C:\\FD\\LASTCALL.FD").value_or("");
    ASSERT_EQ(last_call.size(), kLastCallBytes);
    EXPECT_EQ(TextAt(last_call, 0), listed.back());
    EXPECT_EQ(TextAt(last_call, 84), listed.back());
    const std::string seed = MultiNodeBoard::SeededLastCall();
    EXPECT_EQ(last_call.substr(72, 12), seed.substr(72, 12));
    EXPECT_EQ(last_call.substr(156), seed.substr(156));
  }
  EXPECT_EQ(Listing(board.Host("C:\\TRIBBS\\MWORK")),
            (std::set<std::string>{"CALDEX.DAT", "CALDEX.LCK", "USERS.DAT"}));
  EXPECT_EQ(Listing(board.Host("C:\\FD")), std::set<std::string>{"LASTCALL.FD"});
}

// Without the lock, overlapping runs overwrite each other's additions. How
// many callers go missing depends on the scheduler, so this only reports it;
// what it asserts holds with or without the lock.
TEST(ConcurrencyE2eTest, SimultaneousRunsWithoutTheLockShowLostCallers) {
  MultiNodeBoard multi;
  const TempBoard& board = multi.board();
  constexpr int kRounds = 4;
  int lost = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const std::vector<int> nodes = FirstNodes(kNodes);
    const MultiNodeBoard::Round result = multi.RunAtOnce(round, nodes, "off");
    for (size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(result.exit_codes[i], 0);
    const std::string list = board.Read("C:\\TRIBBS\\MWORK\\CALDEX.DAT").value_or("");
    EXPECT_EQ(list.size() % kCallerEntrySize, 0u);
    if (list.size() < kCallerEntrySize) {
      std::cout << "round " << round << ": list left with " << list.size() << " bytes\n";
      lost += kNodes;
      continue;
    }
    const std::string newest = TextAt(list.substr(list.size() - kCallerEntrySize), 1);
    const size_t reached = multi.LockOrder(round, nodes, newest).size();
    std::cout << "round " << round << " without the lock: " << kNodes - reached << " of " << kNodes
              << " callers lost, " << result.wall_ms << " ms\n";
    lost += kNodes - static_cast<int>(reached);
  }
  std::cout << "without the lock: " << lost << " of " << kRounds * kNodes << " callers lost\n";
  ::testing::Test::RecordProperty("callers_lost_without_lock", lost);
}

// Whether a bulletin is whole: both display tokens, and the length that its
// number of entry rows gives (names and cities that fit their columns).
::testing::AssertionResult WholeBulletin(const std::string& bulletin, bool ansi) {
  const std::string opening = "@MOREOFF@@CLS@\r\n";
  const std::string closing = "@MOREON@@MORE@";
  size_t line_ends = 0;
  for (size_t at = bulletin.find("\r\n"); at != std::string::npos;
       at = bulletin.find("\r\n", at + 2)) {
    ++line_ends;
  }
  // Plain: six rows above the entries and one below end in CR LF; ANSI: the
  // first row and the entries only.
  const size_t fixed_line_ends = ansi ? 1 : 7;
  const size_t entries = line_ends >= fixed_line_ends ? line_ends - fixed_line_ends : 0;
  const size_t expected = ansi ? 606 + 140 * entries : 514 + 79 * entries;
  if (bulletin.rfind(opening, 0) != 0 || bulletin.size() < closing.size() ||
      bulletin.compare(bulletin.size() - closing.size(), closing.size(), closing) != 0 ||
      bulletin.size() != expected) {
    return ::testing::AssertionFailure() << (ansi ? "ANSI" : "plain") << " bulletin of "
                                         << bulletin.size() << " bytes is not whole";
  }
  return ::testing::AssertionSuccess();
}

// Ten nodes at once while another process holds the lock: every run waits
// out its timeout and goes on without the lock. Runs that collide on the
// temporary file cannot save (and say so), but none may save the list in
// place or lose an entry that was there before: each round ends with the
// list as it was, less its oldest entries, followed by callers of the round.
TEST(ConcurrencyE2eTest, RunsThatTimeOutOnAHeldLockNeverEmptyTheList) {
  MultiNodeBoard multi;
  const TempBoard& board = multi.board();
  const std::vector<int> nodes = FirstNodes(10);
  multi.RunAtOnce(0, nodes, "300");
  const std::string list_path = board.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT");
  std::string previous = ReadHostFile(list_path);
  ASSERT_EQ(previous.size(), kMaxCallers * kCallerEntrySize);
  const int lock = open(board.Host("C:\\TRIBBS\\MWORK\\CALDEX.LCK").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  ASSERT_TRUE(HoldLock(lock, true));
  constexpr int kRounds = 20;
  int listed = 0;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const MultiNodeBoard::Round result = multi.RunAtOnce(round, nodes, "0.05");
    std::set<std::string> callers;
    for (size_t i = 0; i < nodes.size(); ++i) {
      EXPECT_EQ(result.exit_codes[i], 0) << result.logs[i];
      EXPECT_NE(result.logs[i].find("going on without the lock"), std::string::npos)
          << result.logs[i];
      callers.insert(CallerName(round, nodes[i]));
    }
    const std::string list = ReadHostFile(list_path);
    ASSERT_EQ(list.size(), kMaxCallers * kCallerEntrySize) << "the list lost entries";
    size_t new_entries = 0;
    for (size_t at = 0; at < list.size(); at += kCallerEntrySize) {
      const std::string record = list.substr(at, kCallerEntrySize);
      EXPECT_TRUE(WellFormedRecord(record, static_cast<uint8_t>(record[0])));
      if (callers.count(TextAt(record, kEntryNameOffset)) != 0) ++new_entries;
    }
    const size_t kept = kMaxCallers - new_entries;
    EXPECT_EQ(list.substr(0, kept * kCallerEntrySize),
              previous.substr(new_entries * kCallerEntrySize))
        << "older entries were lost";
    listed += static_cast<int>(new_entries);
    previous = list;

    const std::string last_call = ReadHostFile(board.Host("C:\\FD\\LASTCALL.FD"));
    EXPECT_EQ(last_call.size(), kLastCallBytes);
    EXPECT_TRUE(WholeBulletin(board.Read("C:\\BULL\\LAST.ANS").value_or(""), true));
    for (int node : nodes) EXPECT_TRUE(WholeBulletin(multi.PlainBulletin(node), false));
  }
  close(lock);
  std::cout << "with the lock held elsewhere: " << listed << " of " << kRounds * nodes.size()
            << " callers listed\n";
  EXPECT_GT(listed, 0);
}

// A single node whose runs are killed half way. After every kill the files
// must be whole: CALDEX.DAT holds whole, well-formed records of callers the
// test wrote and is the list from before or that list with the new caller
// added (a kill leaves the old list or the new one), LASTCALL.FD is 224
// bytes with its carried numbers, the bulletins are whole, and only the one
// temporary file name per directory can be left behind; the next whole run
// clears it away. With several `node_users`, the runs take turns as each.
class KillBoard {
 public:
  explicit KillBoard(const std::vector<std::vector<std::string>>& node_users = {{}})
      : board_(multi_.board()),
        config_(board_.WriteConfig({"C:\\NODE01", "10", "100", "NAME", "C:\\FD",
                                    "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"},
                                   "C:\\NODE01\\KILL.CFG")),
        log_(board_.root() + "/logs/kill.err"),
        list_path_(board_.Host("C:\\TRIBBS\\MWORK\\CALDEX.DAT")),
        last_call_path_(board_.Host("C:\\FD\\LASTCALL.FD")),
        seed_(MultiNodeBoard::SeededLastCall()) {
    for (const std::vector<std::string>& as_user : node_users) {
      launches_.emplace_back(board_, config_, "300", as_user);
    }
  }

  // The launch for the caller of the drop file written last.
  const Launch& launch() const { return launches_[caller_ % launches_.size()]; }
  const std::string& log() const { return log_; }
  const TempBoard& board() const { return board_; }

  // Gives the board to `group`, as nodes of several users share it: every
  // directory the group's and setgid, so new files are the group's too, and
  // the files there owned by `owner`, writable by the group.
  void ShareWithGroup(uid_t owner, gid_t group) const {
    chmod(board_.root().c_str(), 0755);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board_.root())) {
      const bool directory = entry.is_directory();
      EXPECT_EQ(chown(entry.path().c_str(), directory ? 0 : owner, group), 0);
      EXPECT_EQ(chmod(entry.path().c_str(), directory ? 02775 : 0664), 0);
    }
  }

  // Writes the drop file of a new caller; every run lists someone new.
  std::string NextCaller() {
    DropFile drop;
    drop.name = Format("KILL %04d", ++caller_);
    drop.city = CityOf(1);
    drop.rate = "1200";
    board_.WriteDropFile(drop, "C:\\NODE01");
    written_names_.insert(drop.name);
    return drop.name;
  }

  // A run left alone: it must succeed on whatever the kills left, list its
  // caller and leave no temporary file.
  void RunWhole() {
    const std::string name = NextCaller();
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    waitpid(launch().Start(-1, -1, log_), &status, 0);
    last_run_us_ = static_cast<long>(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    EXPECT_EQ(ExitCodeOf(status), 0);
    EXPECT_EQ(ReadHostFile(log_).find("File Error"), std::string::npos) << ReadHostFile(log_);
    const std::string list = ReadHostFile(list_path_);
    ASSERT_GE(list.size(), kCallerEntrySize);
    EXPECT_EQ(TextAt(list.substr(list.size() - kCallerEntrySize), 1), name);
    EXPECT_EQ(Listing(board_.Host("C:\\TRIBBS\\MWORK")),
              (std::set<std::string>{"CALDEX.DAT", "CALDEX.LCK", "USERS.DAT"}));
    EXPECT_EQ(Listing(board_.Host("C:\\FD")), std::set<std::string>{"LASTCALL.FD"});
    list_ = list;
    EXPECT_TRUE(WholeBulletin(ReadHostFile(board_.Host("C:\\BULL\\LAST.TXT")), false));
    EXPECT_TRUE(WholeBulletin(ReadHostFile(board_.Host("C:\\BULL\\LAST.ANS")), true));
  }

  // Checks the files after a kill; false (with failures recorded) when any is damaged.
  bool FilesAreWhole() {
    const bool failed_before = ::testing::Test::HasFailure();
    const std::string list = ReadHostFile(list_path_);
    EXPECT_EQ(list.size() % kCallerEntrySize, 0u) << list.size() << " bytes";
    EXPECT_LE(list.size(), kMaxCallers * kCallerEntrySize);
    // The old list, or the old list less its oldest entry when it held ten,
    // followed by the one new caller.
    const std::string kept =
        list_.size() == kMaxCallers * kCallerEntrySize ? list_.substr(kCallerEntrySize) : list_;
    EXPECT_TRUE(list == list_ || (list.size() == kept.size() + kCallerEntrySize &&
                                  list.compare(0, kept.size(), kept) == 0))
        << "the list lost entries: " << list_.size() << " bytes before, " << list.size()
        << " after";
    list_ = list;
    for (size_t at = 0; at + kCallerEntrySize <= list.size(); at += kCallerEntrySize) {
      const std::string record = list.substr(at, kCallerEntrySize);
      EXPECT_TRUE(WellFormedRecord(record, 1));
      EXPECT_EQ(written_names_.count(TextAt(record, kEntryNameOffset)), 1u);
    }
    const std::string last_call = ReadHostFile(last_call_path_);
    EXPECT_EQ(last_call.size(), kLastCallBytes);
    if (last_call.size() == kLastCallBytes) {
      EXPECT_EQ(last_call.substr(72, 12), seed_.substr(72, 12));
      EXPECT_EQ(last_call.substr(156), seed_.substr(156));
      EXPECT_TRUE(WellFormedText(last_call, 0, 30) || TextAt(last_call, 0).empty());
      EXPECT_EQ(written_names_.count(TextAt(last_call, 0)), 1u) << TextAt(last_call, 0);
      EXPECT_EQ(TextAt(last_call, 0), TextAt(last_call, 84));
    }
    const std::set<std::string> mwork = Listing(board_.Host("C:\\TRIBBS\\MWORK"));
    const std::set<std::string> fd = Listing(board_.Host("C:\\FD"));
    for (const std::string& name : mwork) EXPECT_EQ(kMworkAllowed.count(name), 1u) << name;
    for (const std::string& name : fd) EXPECT_EQ(kFdAllowed.count(name), 1u) << name;
    if (mwork.count("CALDEX.$$$") != 0 || fd.count("LASTCALL.$$$") != 0) ++temp_left_;
    for (const bool ansi : {false, true}) {
      const std::string bulletin =
          ReadHostFile(board_.Host(ansi ? "C:\\BULL\\LAST.ANS" : "C:\\BULL\\LAST.TXT"));
      EXPECT_TRUE(WholeBulletin(bulletin, ansi));
    }
    return failed_before || !::testing::Test::HasFailure();
  }

  int temp_left() const { return temp_left_; }
  long last_run_us() const { return last_run_us_; }

 private:
  inline static const std::set<std::string> kMworkAllowed = {"CALDEX.DAT", "CALDEX.LCK",
                                                             "USERS.DAT", "CALDEX.$$$"};
  inline static const std::set<std::string> kFdAllowed = {"LASTCALL.FD", "LASTCALL.$$$"};

  MultiNodeBoard multi_;
  const TempBoard& board_;
  std::string config_;
  std::vector<Launch> launches_;
  std::string log_;
  std::string list_path_;
  std::string last_call_path_;
  std::string seed_;
  std::set<std::string> written_names_ = {""};
  int caller_ = 0;
  std::string list_;
  int temp_left_ = 0;
  long last_run_us_ = 0;
};

// Runs killed with SIGKILL after a random number of microseconds, spread
// over the length of a whole run; every 20th run is left whole.
void KillAtRandomMoments(KillBoard& kills, int kill_count) {
  kills.RunWhole();
  // The median of a few whole runs: on a busy machine one slow run would
  // stretch the delays past the end of most runs, which then finish first.
  std::vector<long> run_times;
  for (int i = 0; i < 5; ++i) {
    kills.RunWhole();
    run_times.push_back(kills.last_run_us());
  }
  std::sort(run_times.begin(), run_times.end());
  // The delays follow the run time as it is now: a run that finished first
  // shortens the longest delay, a killed one lengthens it, so that about two
  // runs in three are killed, at moments spread over the whole run, however
  // busy the machine gets meanwhile.
  long run_us = run_times[run_times.size() / 2];
  const char* seed_text = getenv("CALDEX_KILL_SEED");
  const unsigned random_seed = seed_text != nullptr
                                   ? static_cast<unsigned>(strtoul(seed_text, nullptr, 10))
                                   : std::random_device()();
  std::mt19937 random(random_seed);
  std::cout << "one run takes " << run_us << " us; kill seed " << random_seed << "\n";

  const int kKills = kill_count;
  int killed = 0, finished = 0, damaged = 0;
  // Runs that finish first prove nothing, so a few more are started until
  // enough have been killed; the loop is bounded all the same.
  for (int i = 1; i <= kKills || (killed <= kKills / 3 && i <= 3 * kKills); ++i) {
    SCOPED_TRACE("kill " + std::to_string(i) + ", seed " + std::to_string(random_seed));
    kills.NextCaller();
    const pid_t pid = kills.launch().Start(-1, -1, kills.log());
    const long wait_us = std::uniform_int_distribution<long>(0, run_us)(random);
    const timespec pause = {wait_us / 1000000, (wait_us % 1000000) * 1000};
    nanosleep(&pause, nullptr);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
      ++killed;
      run_us += run_us / 20;
    } else {
      ++finished;
      EXPECT_EQ(ExitCodeOf(status), 0);
      run_us = std::max(run_us - run_us / 10, 1L);
    }
    if (!kills.FilesAreWhole()) {
      ++damaged;  // the first damage ends the test: later kills would only repeat it
      break;
    }
    if (i % 20 == 0) kills.RunWhole();
  }
  std::cout << killed + finished << " runs started: " << killed << " killed, " << finished
            << " finished first; temporary file left after " << kills.temp_left()
            << "; damaged: " << damaged << "\n";
  // Most runs must really have been killed, or the test proves little.
  EXPECT_GT(killed, kKills / 3);
}

TEST(ConcurrencyE2eTest, RunsKilledAtRandomMomentsLeaveWholeFiles) {
  KillBoard kills;
  KillAtRandomMoments(kills, 400);
}

// Nodes that run as two users of one group: no run can give a new file the
// other user's ownership, so the list, LASTCALL.FD and the bulletins are all
// rewritten in place, and a kill at any moment must still leave each of them
// whole, never empty or short.
TEST(ConcurrencyE2eTest, RunsOfTwoUsersOfOneGroupKilledAtRandomMomentsLeaveWholeFiles) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to run the nodes as two users";
  constexpr uid_t kFirstUser = 1001;
  constexpr uid_t kSecondUser = 1002;
  constexpr gid_t kGroup = 2000;
  // The nodes' files are made for the group, as such a board's users would.
  const mode_t old_umask = umask(002);
  {
    KillBoard kills({AsUser(kFirstUser, kGroup, {kGroup}), AsUser(kSecondUser, kGroup, {kGroup})});
    kills.ShareWithGroup(kFirstUser, kGroup);
    kills.RunWhole();  // the second user's run creates the bulletins and the list
    for (const char* file :
         {"C:\\TRIBBS\\MWORK\\CALDEX.DAT", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"}) {
      EXPECT_EQ(chown(kills.board().Host(file).c_str(), kFirstUser, kGroup), 0);
    }
    KillAtRandomMoments(kills, 300);
    // Rewritten in place: every file still belongs to the first user.
    for (const char* file : {"C:\\TRIBBS\\MWORK\\CALDEX.DAT", "C:\\FD\\LASTCALL.FD",
                             "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.ANS"}) {
      struct stat info;
      ASSERT_EQ(stat(kills.board().Host(file).c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_uid, kFirstUser) << file;
      EXPECT_EQ(info.st_gid, kGroup) << file;
    }
  }
  umask(old_umask);
}

// A random moment rarely falls between two system calls that matter, so
// here the run is traced and killed at each system call stop in turn, from
// well before the lock is taken to the end: before and after every open,
// write and rename of the files it replaces.
TEST(ConcurrencyE2eTest, RunsKilledAtEverySystemCallLeaveWholeFiles) {
  if (ProgramsEmulated()) GTEST_SKIP() << kEmulatedSkipReason;
  KillBoard kills;
  kills.RunWhole();
  // Counts the stops of a whole run; kill_at = 0 lets the run finish.
  auto traced_run = [&](int kill_at, bool* was_killed) {
    const pid_t pid = kills.launch().Start(-1, -1, kills.log(), /*traced=*/true);
    int status = 0;
    waitpid(pid, &status, 0);  // stopped before exec
    ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int stops = 0;
    *was_killed = false;
    for (;;) {
      if (ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr) != 0) break;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (WIFSTOPPED(status) && WSTOPSIG(status) == (SIGTRAP | 0x80) && ++stops == kill_at) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        *was_killed = true;
        break;
      }
    }
    return stops;
  };
  bool was_killed = false;
  kills.NextCaller();
  const int stops = traced_run(0, &was_killed);
  if (stops == 0) GTEST_SKIP() << "system calls cannot be traced here (ptrace refused)";
  kills.RunWhole();
  // The updater's own file work is the last 100 or so stops, after the
  // sanitizer runtime and the C library have started.
  const int first = stops > 160 ? stops - 160 : 1;
  int killed = 0, damaged = 0;
  for (int kill_at = first; kill_at <= stops; ++kill_at) {
    SCOPED_TRACE("killed at system call stop " + std::to_string(kill_at) + " of " +
                 std::to_string(stops));
    kills.NextCaller();
    traced_run(kill_at, &was_killed);
    if (was_killed) ++killed;
    if (!kills.FilesAreWhole()) {
      ++damaged;
      break;
    }
    if (kill_at % 10 == 0) kills.RunWhole();
  }
  kills.RunWhole();
  std::cout << "killed at " << killed << " system call stops (" << first << " to " << stops
            << "); temporary file left after " << kills.temp_left() << "; damaged: " << damaged
            << "\n";
  EXPECT_GT(kills.temp_left(), 0) << "no kill fell between writing and renaming a file";
}

}  // namespace
}  // namespace caldex::testing
