// A board whose directories other local users may write, end to end: links
// and files they plant where the programs write, create or delete must never
// make a run change a file anywhere else. The victim runs as root, as under
// some emulator setups; the planted names belong to uid 65534. The board's
// directories are writable by all but not sticky, so the kernel's own link
// protection (which only guards sticky directories) plays no part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/board_fixture.h"

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr uid_t kAttacker = 65534;
constexpr char kList[] = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
constexpr char kListTemp[] = "C:\\TRIBBS\\MWORK\\CALDEX.$$$";
constexpr char kLock[] = "C:\\TRIBBS\\MWORK\\CALDEX.LCK";
constexpr char kLastCall[] = "C:\\FD\\LASTCALL.FD";
constexpr char kLastCallTemp[] = "C:\\FD\\LASTCALL.$$$";
constexpr char kPlain[] = "C:\\BULL\\LAST.TXT";
constexpr char kAnsi[] = "C:\\BULL\\LAST.ANS";
const std::string kBanner =
    "Caldex Last Ten Callers v2.10  A last ten callers bulletin for TriBBS\n\n";
const std::string kConverterBanner =
    "Caldex v1.x to v2.00 Data File Conversion Utility\n"
    "A last ten callers bulletin for TriBBS\n";

std::string RefusedLine(const std::string& dos) {
  return "Link " + dos + " not followed: it belongs to another user.\n";
}

// What a test can see of a file: its kind, contents, owner, group and mode.
struct FileState {
  bool exists = false;
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;
  std::string contents;
  bool operator==(const FileState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const FileState& s) {
  if (!s.exists) return out << "(missing)";
  return out << "mode " << std::oct << s.mode << std::dec << ", owner " << s.owner << ":" << s.group
             << ", " << s.links << " names, " << s.contents.size() << " bytes";
}

FileState StateOf(const std::string& host_path) {
  FileState state;
  struct stat info;
  if (lstat(host_path.c_str(), &info) != 0) return state;
  state.exists = true;
  state.mode = info.st_mode;
  state.owner = info.st_uid;
  state.group = info.st_gid;
  state.links = info.st_nlink;
  if (S_ISREG(info.st_mode)) {
    FILE* file = fopen(host_path.c_str(), "rb");
    char buffer[4096];
    size_t got;
    while (file != nullptr && (got = fread(buffer, 1, sizeof(buffer), file)) > 0) {
      state.contents.append(buffer, got);
    }
    if (file != nullptr) fclose(file);
  } else if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t length = readlink(host_path.c_str(), target, sizeof(target));
    if (length > 0) state.contents.assign(target, static_cast<size_t>(length));
  }
  return state;
}

// The standard board with one caller ready and a list of one entry, every
// directory writable by every user, and outside the drive a file that
// stands for /etc/passwd.
class OpenBoard {
 public:
  OpenBoard() {
    config_ = board_.PrepareCaller(DropFile());
    board_.Write(kList, ListRecord(2, "OLD CALLER", "OLD TOWN", 2400, "10:00", "10:30"));
    board_.Write(kLastCall, std::string(224, '\x11'));
    fs::create_directories(board_.root() + "/etc");
    victim_ = board_.root() + "/etc/passwd";
    board_.Write(victim_, "root:x:0:0:root:/root:/bin/bash\n");
    chmod(victim_.c_str(), 0644);
    chmod(board_.root().c_str(), 0755);
    for (const auto& entry : fs::recursive_directory_iterator(board_.root())) {
      if (entry.is_directory() && entry.path() != board_.root() + "/etc") {
        chmod(entry.path().c_str(), 0777);
      }
    }
  }

  const TempBoard& board() const { return board_; }
  const std::string& config() const { return config_; }
  const std::string& victim() const { return victim_; }
  std::string Host(const std::string& dos) const { return board_.Host(dos); }

  // A symbolic link at `dos` to `target`, owned by `owner`.
  void PlantLink(const std::string& dos, const std::string& target, uid_t owner) const {
    fs::remove(Host(dos));
    ASSERT_EQ(symlink(target.c_str(), Host(dos).c_str()), 0);
    ASSERT_EQ(lchown(Host(dos).c_str(), owner, owner), 0);
  }

 private:
  TempBoard board_;
  std::string config_;
  std::string victim_;
};

#define REQUIRE_ROOT() \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant files of another user"

// Links of another user at every file the programs write, create or delete,
// to an existing file and to one that does not exist: the file counts as
// failing to open, the refusal is said, and nothing outside changes.
TEST(SharedBoardE2eTest, AnotherUsersLinksAreNeverFollowed) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  REQUIRE_ROOT();
  struct Case {
    std::string dos;
    std::string console;  // after the banner
  };
  const std::string last_call_lines =
      "File Error: C:\\FD\\LASTCALL.FD File Not Found, Creating New File...\n" +
      RefusedLine(kLastCall) + "File Error: C:\\FD\\LASTCALL.FD ...INVALID PATH OR FILENAME!\n";
  const std::vector<Case> cases = {
      {kList, "File Error: CALDEX.DAT\n" + RefusedLine(kList)},
      {kLastCall, last_call_lines},
      {kAnsi, "File Error: C:\\BULL\\LAST.ANS\n" + RefusedLine(kAnsi)},
      {kPlain, "File Error: C:\\BULL\\LAST.TXT\n" + RefusedLine(kPlain)},
      {kLock, "Lock file CALDEX.LCK unusable, going on without the lock...\n" + RefusedLine(kLock)},
  };
  for (const Case& c : cases) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(c.dos + (dangling ? ", dangling link" : ", link to a file"));
      OpenBoard shared;
      const std::string target = dangling ? shared.board().root() + "/etc/shadow" : shared.victim();
      shared.PlantLink(c.dos, target, kAttacker);
      const FileState victim_before = StateOf(shared.victim());
      const FileState link_before = StateOf(shared.Host(c.dos));

      const RunResult run = shared.board().Run({shared.config()});
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.err, kBanner + c.console);
      EXPECT_EQ(StateOf(shared.victim()), victim_before);
      EXPECT_FALSE(fs::exists(shared.board().root() + "/etc/shadow"));
      EXPECT_EQ(StateOf(shared.Host(c.dos)), link_before);
      // A refused lock is only a lock: the caller is still listed.
      if (c.dos == kLock) {
        EXPECT_EQ(shared.board().Read(kList).value_or("").size(), 2 * 79u);
      }
    }
  }
}

// caldex-convert deletes a list that fits neither record size: never the
// file behind another user's link.
TEST(SharedBoardE2eTest, TheConverterDeletesNothingThroughAnotherUsersLink) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  REQUIRE_ROOT();
  OpenBoard shared;
  shared.board().Write(shared.victim(), std::string(100, 'x'));  // a corrupt length
  shared.PlantLink(kList, shared.victim(), kAttacker);
  const FileState victim_before = StateOf(shared.victim());
  const RunResult run = shared.board().RunConverter();
  EXPECT_EQ(run.err, kConverterBanner +
                         "File Error: NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED.\n" +
                         RefusedLine(kList));
  EXPECT_EQ(StateOf(shared.victim()), victim_before);
  EXPECT_TRUE(fs::is_symlink(shared.Host(kList)));
}

// Whose links are followed: the running user's own and root's, and no
// other user's, not even those of the owner of the directory that holds
// them. A followed link at CALDEX.DAT is read through, and the new list
// takes the name's place: the link goes, the file it led to stays as it was.
TEST(SharedBoardE2eTest, OnlyLinksOfTheRunningUserOrRootAreFollowed) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to run as other users";
  constexpr uid_t kSysop = 1001;
  constexpr uid_t kNode = 1002;
  struct Case {
    const char* name;
    uid_t runner;
    uid_t directory_owner;
    uid_t link_owner;
    bool followed;
  };
  const std::vector<Case> cases = {
      {"root's own link", 0, 0, 0, true},
      {"the node user's own link", kNode, 0, kNode, true},
      {"root's link, run by a node user", kNode, kSysop, 0, true},
      {"the directory owner's link, run by root", 0, kSysop, kSysop, false},
      {"the directory owner's link, run by a node user", kNode, kSysop, kSysop, false},
      {"a third user's link, run by a node user", kNode, 0, kSysop, false},
      {"a third user's link in the sysop's directory", kNode, kSysop, kAttacker, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenBoard shared;
    const std::string real = shared.board().root() + "/c/REAL.DAT";
    const std::string old_list = shared.board().Read(kList).value();
    shared.board().Write(real, old_list);
    ASSERT_EQ(chown(real.c_str(), c.runner, c.runner), 0);
    chmod(real.c_str(), 0666);
    shared.PlantLink(kList, "../../REAL.DAT", c.link_owner);
    ASSERT_EQ(chown(shared.Host("C:\\TRIBBS\\MWORK").c_str(), c.directory_owner, 0), 0);
    chmod(shared.Host("C:\\TRIBBS\\MWORK").c_str(), 0777);
    for (const char* file : {kLastCall, "C:\\TRIBBS\\MWORK\\USERS.DAT"}) {
      chmod(shared.Host(file).c_str(), 0666);
    }
    const RunResult run = shared.board().RunAs(AsUser(c.runner, c.runner), {shared.config()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err.find(RefusedLine(kList)) != std::string::npos, !c.followed) << run.err;
    EXPECT_EQ(shared.board().Read(real).value_or(""), old_list);
    const FileState named = StateOf(shared.Host(kList));
    if (c.followed) {
      ASSERT_TRUE(S_ISREG(named.mode)) << run.err;
      ASSERT_EQ(named.contents.size(), 2 * 79u) << run.err;
      EXPECT_EQ(named.contents.substr(0, 79), old_list);
      EXPECT_EQ(named.contents.substr(79 + 1, 9), std::string("\x08JOHN DOE", 9));
      EXPECT_EQ(named.owner, c.runner);
      EXPECT_EQ(named.mode & 07777, 0666u);
    } else {
      EXPECT_TRUE(S_ISLNK(named.mode));
    }
  }
}

// A temporary file is never written through or reused as it stands. Under
// the lock a planted one (a second name of another file, a FIFO with a
// reader) is removed and the list saved; without the lock an existing one
// belongs to another run, and the run leaves both it and the list alone.
TEST(SharedBoardE2eTest, PlantedTemporaryFilesAreNeverWrittenThrough) {
  REQUIRE_ROOT();
  enum class Plant { kHardLink, kFifo };
  struct Case {
    const char* name;
    std::string temp;
    Plant plant;
    bool last_call_missing;  // a new LASTCALL.FD goes through its temporary file
  };
  const std::vector<Case> cases = {
      {"CALDEX.$$$ is a second name of another file", kListTemp, Plant::kHardLink, false},
      {"CALDEX.$$$ is a FIFO with a reader", kListTemp, Plant::kFifo, false},
      {"LASTCALL.$$$ is a second name of another file", kLastCallTemp, Plant::kHardLink, false},
      {"LASTCALL.$$$ is a second name, LASTCALL.FD missing", kLastCallTemp, Plant::kHardLink, true},
  };
  for (const Case& c : cases) {
    // A Windows directory holds no FIFO; what Wine makes of a host's is no
    // Windows behaviour.
    if (ProgramsUnderWine() && c.plant == Plant::kFifo) continue;
    for (const bool with_lock : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (with_lock ? ", under the lock" : ", without the lock"));
      OpenBoard shared;
      const TempBoard& board = shared.board();
      // The list belongs to the attacker, whose owner and mode a reused
      // temporary file would hand to the file behind it.
      ASSERT_EQ(chown(shared.Host(kList).c_str(), kAttacker, kAttacker), 0);
      ASSERT_EQ(chmod(shared.Host(kList).c_str(), 0666), 0);
      if (c.last_call_missing) fs::remove(shared.Host(kLastCall));
      int reader = -1;
      if (c.plant == Plant::kHardLink) {
        ASSERT_EQ(link(shared.victim().c_str(), shared.Host(c.temp).c_str()), 0);
      } else {
        ASSERT_EQ(mkfifo(shared.Host(c.temp).c_str(), 0666), 0);
        reader = open(shared.Host(c.temp).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
      }
      ASSERT_EQ(lchown(shared.Host(c.temp).c_str(), kAttacker, kAttacker), 0);
      const FileState victim_before = StateOf(shared.victim());
      const FileState list_before = StateOf(shared.Host(kList));
      const FileState temp_before = StateOf(shared.Host(c.temp));

      const RunResult run =
          board.Run({shared.config()}, {{"CALDEX_LOCK_TIMEOUT", with_lock ? "10" : "off"}});
      if (reader >= 0) close(reader);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(StateOf(shared.victim()).contents, victim_before.contents);
      EXPECT_EQ(StateOf(shared.victim()).mode, victim_before.mode);
      EXPECT_EQ(StateOf(shared.victim()).owner, victim_before.owner);
      EXPECT_EQ(StateOf(shared.victim()).group, victim_before.group);

      const FileState list = StateOf(shared.Host(kList));
      ASSERT_TRUE(S_ISREG(list.mode)) << "the list is no longer a file";
      const bool list_blocked = !with_lock && c.temp == kListTemp;
      if (list_blocked) {
        EXPECT_EQ(run.err, kBanner + "File Error: CALDEX.DAT\n");
        EXPECT_EQ(list, list_before);
        EXPECT_EQ(StateOf(shared.Host(c.temp)), temp_before);
      } else {
        EXPECT_EQ(run.err, kBanner + (c.last_call_missing ? "File Error: C:\\FD\\LASTCALL.FD File "
                                                            "Not Found, Creating New File...\n"
                                                          : ""));
        EXPECT_EQ(list.contents.size(), 2 * 79u);
        // Windows gives a new file the directory's permissions and no mode.
        if (!ProgramsUnderWine()) {
          EXPECT_EQ(list.owner, kAttacker);
          EXPECT_EQ(list.mode & 07777, 0666u);
        }
        const FileState last_call = StateOf(shared.Host(kLastCall));
        EXPECT_TRUE(S_ISREG(last_call.mode));
        EXPECT_EQ(last_call.contents.substr(0, 9), std::string("\x08JOHN DOE", 9));
        EXPECT_EQ(last_call.contents.size(), 224u);
        // Only a temporary file that the run needs is cleared away.
        const bool temp_used = c.temp == kListTemp || c.last_call_missing;
        if (with_lock && temp_used) {
          EXPECT_FALSE(StateOf(shared.Host(c.temp)).exists) << "a planted file was kept";
        } else {
          EXPECT_EQ(StateOf(shared.Host(c.temp)), temp_before);
        }
      }
    }
  }
}

// A board shared the way a sysop shares it: directories 2775 and files 0664
// of the sysop (the victim) and the board's group, which another member (the
// attacker) belongs to. The victim's own files outside the board, a home
// with a .bashrc and a private file, must never be reached by the victim's
// runs, whatever the attacker does inside the board.
constexpr uid_t kVictim = 2001;
constexpr uid_t kMember = 2002;
constexpr gid_t kBoardGroup = 2000;

class GroupBoard {
 public:
  GroupBoard() {
    config_ = board_.PrepareCaller(DropFile());
    board_.Write(kList, ListRecord(2, "OLD CALLER", "OLD TOWN", 2400, "10:00", "10:30"));
    board_.Write(kLastCall, std::string(224, '\x11'));
    for (const auto& entry : fs::recursive_directory_iterator(board_.root())) {
      lchown(entry.path().c_str(), kVictim, kBoardGroup);
      chmod(entry.path().c_str(), entry.is_directory() ? 02775 : 0664);
    }
    chown(board_.root().c_str(), 0, 0);
    chmod(board_.root().c_str(), 0755);
    home_ = board_.root() + "/home";
    fs::create_directories(home_);
    board_.Write(home_ + "/.bashrc", "# the victim's shell start-up\n");
    board_.Write(home_ + "/secret", "password hash line one\r\nline two\r\n");
    for (const std::string& path : {home_, home_ + "/.bashrc", home_ + "/secret"}) {
      chown(path.c_str(), kVictim, kVictim);
      chmod(path.c_str(), path == home_ ? 0700 : 0600);
    }
    own_ = board_.root() + "/member";
    fs::create_directories(own_);
    chown(own_.c_str(), kMember, kMember);
    chmod(own_.c_str(), 0755);
  }

  const TempBoard& board() const { return board_; }
  const std::string& home() const { return home_; }
  std::string Host(const std::string& dos) const { return board_.Host(dos); }

  // The member's link `name` in the member's own directory, to `target`.
  std::string MemberLink(const std::string& name, const std::string& target) const {
    const std::string link = own_ + "/" + name;
    EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(lchown(link.c_str(), kMember, kMember), 0);
    return link;
  }
  // The member swaps a board directory (or file) for a link of its own.
  void SwapForMemberLink(const std::string& dos, const std::string& target) const {
    fs::remove_all(Host(dos));
    ASSERT_EQ(symlink(target.c_str(), Host(dos).c_str()), 0);
    ASSERT_EQ(lchown(Host(dos).c_str(), kMember, kMember), 0);
  }

  RunResult RunAsVictim() const { return board_.RunAs(AsUser(kVictim, kBoardGroup), {config_}); }

  // The victim's files outside the board, and what else is in the home.
  std::vector<FileState> Outside() const {
    std::vector<FileState> states;
    for (const auto& entry : fs::directory_iterator(home_)) {
      states.push_back(StateOf(entry.path()));
    }
    states.push_back(StateOf(home_));
    return states;
  }

 private:
  TempBoard board_;
  std::string config_;
  std::string home_;
  std::string own_;
};

// A member swaps a directory of the board, or the drop file, for a link of
// its own that leads to the member's directory, whose links of the member's
// own (followed by the old rule, since the member owns that directory)
// point at the victim's files. The victim's run refuses the first link, says
// so, and reaches nothing outside the board.
TEST(SharedBoardE2eTest, AMembersLinkAtAnyComponentNeverLeadsARunOutOfTheBoard) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to run as other users";
  struct Case {
    const char* name;
    std::string swapped;               // the DOS name the member replaces by a link
    std::vector<std::string> refused;  // the names whose refusal the run says
  };
  const std::vector<Case> cases = {
      {"the bulletins' directory", "C:\\BULL", {kAnsi}},
      {"LASTCALL.FD's directory", "C:\\FD", {kLastCall}},
      {"the board's shared directory", "C:\\TRIBBS\\MWORK", {"C:\\TRIBBS\\MWORK\\USERS.DAT"}},
      // The node's configuration file lives there too, and is refused first.
      {"the node's directory", "C:\\NODE1", {}},
      {"the drop file", "C:\\NODE1\\TRIBBS.SYS", {"C:\\NODE1\\TRIBBS.SYS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupBoard shared;
    const std::string bashrc = shared.home() + "/.bashrc";
    const std::string secret = shared.home() + "/secret";
    // Every name the run might look for behind the link leads out of the
    // board: the writable ones to .bashrc, the read ones to the secret.
    for (const char* name : {"LAST.TXT", "LAST.ANS", "LASTCALL.FD", "CALDEX.DAT", "CALDEX.LCK"}) {
      shared.MemberLink(name, bashrc);
    }
    shared.MemberLink("USERS.DAT", secret);
    shared.MemberLink("TRIBBS.SYS", secret);
    const bool is_file = c.swapped.find(".SYS") != std::string::npos;
    shared.SwapForMemberLink(c.swapped, is_file ? secret : shared.board().root() + "/member");
    const std::vector<FileState> outside_before = shared.Outside();
    const FileState last_call_before = StateOf(shared.Host(kLastCall));

    const RunResult run = shared.RunAsVictim();
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.err.find(" not followed: it belongs to another user.\n"), std::string::npos)
        << run.err;
    for (const std::string& name : c.refused) {
      EXPECT_NE(run.err.find(RefusedLine(name)), std::string::npos) << run.err;
    }
    EXPECT_EQ(shared.Outside(), outside_before);
    const FileState last_call = StateOf(shared.Host(kLastCall));
    if (c.swapped != "C:\\FD") {
      EXPECT_EQ(last_call.contents.find("password"), std::string::npos);
    }
    if (c.swapped == "C:\\NODE1" || c.swapped == "C:\\NODE1\\TRIBBS.SYS") {
      EXPECT_EQ(last_call, last_call_before);
    }
  }
  // And with nothing planted, the same run serves the caller.
  GroupBoard shared;
  const RunResult run = shared.RunAsVictim();
  EXPECT_EQ(run.err, kBanner);
  EXPECT_EQ(shared.board().Read(kList).value_or("").size(), 2 * 79u);
}

// caldex-convert run by root through a member's link at the board's shared
// directory: the member's directory holds a "list" that is a link to a file
// of root's with a corrupt length. Nothing is deleted.
TEST(SharedBoardE2eTest, RootsConverterDeletesNothingThroughALinkedDirectory) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineModesSkipReason;
  if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to run as other users";
  GroupBoard shared;
  const std::string root_file = shared.board().root() + "/rootfile";
  shared.board().Write(root_file, std::string(100, 'r'));  // neither record size
  shared.MemberLink("CALDEX.DAT", root_file);
  shared.SwapForMemberLink("C:\\TRIBBS\\MWORK", shared.board().root() + "/member");
  const RunResult run = shared.board().RunConverter();
  EXPECT_EQ(run.err, kConverterBanner +
                         "File Error: NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED.\n" +
                         RefusedLine(kList));
  EXPECT_EQ(shared.board().Read(root_file), std::string(100, 'r'));
}

// The shared board of the recipe, as real users: the board's user (uid
// 65534) owns the tree, a second member of the board's group shares it.
// The tree's directories are `directory_mode`: 03775 as the recipe has them
// (setgid and sticky: a member can neither rename nor replace what she does
// not own, but can make a directory that is still missing), or 02775 (she
// can also rename a directory away and make it again). The configuration is
// in C:\TRIBBS\CALDEX at 2755. The board's user keeps private files in a
// home of its own, which no run may change.
constexpr uid_t kGroupMember = 2102;
constexpr gid_t kSharedGroup = 2100;
constexpr char kRecipeConfig[] = "C:\\TRIBBS\\CALDEX\\NODE1.CFG";

class RecipeBoard {
 public:
  explicit RecipeBoard(mode_t directory_mode) {
    fs::create_directories(Host("C:\\TRIBBS\\CALDEX"));
    fs::create_directories(Host("C:\\WEB"));
    board_.WriteConfig({"C:\\NODE1", "10", "100", "NAME", "C:\\FD", kPlain, kAnsi}, kRecipeConfig);
    board_.WriteDropFile(DropFile());
    board_.WriteUsers(3);
    board_.Write(kList, ListRecord(2, "OLD CALLER", "OLD TOWN", 2400, "10:00", "10:30"));
    board_.Write(kLastCall, std::string(224, '\x11'));
    for (const auto& entry : fs::recursive_directory_iterator(board_.drive_c())) {
      lchown(entry.path().c_str(), kBoardUser, kSharedGroup);
      chmod(entry.path().c_str(), entry.is_directory() ? directory_mode : 0664);
    }
    lchown(board_.drive_c().c_str(), kBoardUser, kSharedGroup);
    chmod(board_.drive_c().c_str(), directory_mode);
    chmod(Host("C:\\TRIBBS\\CALDEX").c_str(), 02755);
    chmod(Host(kRecipeConfig).c_str(), 0644);
    chown(board_.root().c_str(), 0, 0);
    chmod(board_.root().c_str(), 0755);
    home_ = board_.root() + "/home";
    fs::create_directories(home_);
    board_.Write(home_ + "/.bashrc", "# the board user's shell start-up\n");
    DropFile secret;
    secret.name = "PASSWORD HASH";
    secret.city = "$6$SALT$HASH";
    board_.Write(home_ + "/secret", secret.ToText());
    board_.Write(home_ + "/private", "the board user's private notes\n");
    for (const char* name : {"", "/.bashrc", "/secret", "/private"}) {
      chown((home_ + name).c_str(), kBoardUser, kBoardUser);
      chmod((home_ + name).c_str(), *name == '\0' ? 0700 : 0600);
    }
    etc_ = board_.root() + "/etc";
    fs::create_directories(etc_);
    board_.Write(etc_ + "/passwd", std::string(100, 'r'));  // neither record size
    chmod((etc_ + "/passwd").c_str(), 0644);
  }

  const TempBoard& board() const { return board_; }
  const std::string& home() const { return home_; }
  const std::string& etc() const { return etc_; }
  std::string Host(const std::string& dos) const { return board_.Host(dos); }

  // Runs a shell command as the member, in drive C.
  RunResult AsMember(const std::string& command) const {
    std::vector<std::string> argv = AsUser(kGroupMember, kSharedGroup, {kSharedGroup});
    argv.insert(argv.end(), {"/bin/sh", "-c", "umask 002; " + command});
    return RunCommand(argv, board_.RunEnvironment(), board_.drive_c());
  }
  std::vector<std::string> AsBoardUser() const {
    return AsUser(kBoardUser, kSharedGroup, {kSharedGroup});
  }

  // The files outside the board that no run may change.
  std::vector<FileState> Outside() const {
    std::vector<FileState> states;
    for (const std::string& dir : {home_, etc_}) {
      for (const auto& entry : fs::directory_iterator(dir)) states.push_back(StateOf(entry.path()));
      states.push_back(StateOf(dir));
    }
    return states;
  }

 private:
  TempBoard board_;
  std::string home_;
  std::string etc_;
};

// Each attack of a member who makes a directory that the programs use and
// puts her links in it: where the directory is still missing (both trees),
// or by renaming the board's away and making it again (a 2775 tree). Her
// links lead to files of the board's user or of root. No run follows them:
// each file counts as failing to open, with the line that names the link,
// or, for a name that is replaced, the link itself is what is replaced.
TEST(SharedBoardE2eTest, LinksInADirectoryAMemberMadeLeadNowhere) {
  if (ProgramsUnderWine()) GTEST_SKIP() << kWineUsersSkipReason;
  if (!CanSwitchUsers()) GTEST_SKIP() << "needs root and setpriv to run as other users";
  enum class Runner { kCaldex, kListerOutput, kConverterAsRoot };
  struct Attack {
    const char* name;
    std::string directory;                                   // the DOS directory the member makes
    std::vector<std::pair<std::string, std::string>> links;  // name there -> target
    Runner runner;
  };
  const std::vector<Attack> attacks = {
      {"a bulletin written over the board user's .bashrc",
       "C:\\BULL",
       {{"LAST.ANS", "../../home/.bashrc"}, {"LAST.TXT", "../../home/.bashrc"}},
       Runner::kCaldex},
      {"the board user's 0600 file reaching LASTCALL.FD through TRIBBS.SYS",
       "C:\\NODE1",
       {{"TRIBBS.SYS", "../../home/secret"}},
       Runner::kCaldex},
      {"caldex-list --output replacing a private file and changing its mode",
       "C:\\WEB",
       {{"PAGE.TXT", "../../home/private"}},
       Runner::kListerOutput},
      {"root's caldex-convert deleting the file behind the list's name",
       "C:\\TRIBBS\\MWORK",
       {{"CALDEX.DAT", "../../../etc/passwd"}},
       Runner::kConverterAsRoot},
  };
  for (const mode_t tree : {mode_t{03775}, mode_t{02775}}) {
    for (const Attack& attack : attacks) {
      SCOPED_TRACE(std::string(attack.name) + (tree == 03775 ? ", 3775 tree" : ", 2775 tree"));
      RecipeBoard shared(tree);
      const std::string dir = shared.Host(attack.directory);
      const std::string relative = dir.substr(shared.board().drive_c().size() + 1);
      // In a 3775 tree the directory is one that is still missing; in a
      // 2775 tree the member renames the board's away.
      std::string command;
      if (tree == 03775) {
        fs::remove_all(dir);
        command = "mkdir '" + relative + "'";
      } else {
        command = "mv '" + relative + "' '" + relative + ".OLD' && mkdir '" + relative + "'";
      }
      for (const auto& [name, target] : attack.links) {
        command += " && ln -s '" + target + "' '" + relative + "/" + name + "'";
      }
      const RunResult planted = shared.AsMember(command);
      ASSERT_EQ(planted.exit_code, 0) << command << "\n" << planted.err;
      const std::vector<FileState> outside_before = shared.Outside();
      const FileState last_call_before = StateOf(shared.Host(kLastCall));
      const FileState list_before = StateOf(shared.Host(kList));

      RunResult run;
      switch (attack.runner) {
        case Runner::kCaldex:
          run = shared.board().RunAs(shared.AsBoardUser(), {kRecipeConfig});
          break;
        case Runner::kListerOutput: {
          std::vector<std::string> argv = shared.AsBoardUser();
          argv.insert(argv.end(),
                      {CALDEX_LISTER_BINARY, "--format", "text", "--output", dir + "/PAGE.TXT"});
          run = RunCommand(argv, shared.board().RunEnvironment(), shared.board().root());
          break;
        }
        case Runner::kConverterAsRoot:
          run = shared.board().RunConverter();
          break;
      }
      EXPECT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(shared.Outside(), outside_before) << run.err;
      switch (attack.runner) {
        case Runner::kCaldex:
          // The first file that fails ends the bulletins' step.
          EXPECT_NE(run.err.find(RefusedLine(attack.directory + "\\" + attack.links[0].first)),
                    std::string::npos)
              << run.err;
          if (attack.directory == "C:\\NODE1") {
            EXPECT_EQ(StateOf(shared.Host(kLastCall)), last_call_before);
            EXPECT_EQ(StateOf(shared.Host(kList)), list_before);
          } else {
            // The caller is still listed; only the bulletins were refused.
            EXPECT_EQ(shared.board().Read(kList).value_or("").size(), 2 * 79u) << run.err;
          }
          break;
        case Runner::kListerOutput: {
          // The page takes the place of the member's link, in her directory.
          const FileState page = StateOf(dir + "/PAGE.TXT");
          EXPECT_TRUE(S_ISREG(page.mode)) << run.err;
          EXPECT_EQ(page.owner, kBoardUser);
          EXPECT_NE(page.contents.find("OLD CALLER"), std::string::npos) << page.contents;
          break;
        }
        case Runner::kConverterAsRoot:
          EXPECT_EQ(run.err, kConverterBanner +
                                 "File Error: NO CALDEX.DAT FOUND!...NO PROCESSING NEEDED.\n" +
                                 RefusedLine(kList));
          EXPECT_TRUE(fs::is_symlink(shared.Host(kList)));
          break;
      }
    }
  }
}

}  // namespace
}  // namespace caldex::testing
