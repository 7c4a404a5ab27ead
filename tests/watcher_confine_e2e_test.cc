// The built caldex-watch keeps its runs on the board's drives: every path a
// request or a configuration gives is a DOS path on a mapped drive, taken
// against the call's DOS directory (for CALDEX.RUN the node's own), never
// against the watcher's working directory; a host path or a drive without
// its variable reaches nothing. Where the kernel has Landlock, the kernel
// itself keeps a run there, even through a link of the board's own user.
// The watcher runs as the board's user: uid 65534 when the tests run as root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "list/caller_entry.h"
#include "tests/board_fixture.h"
#include "tests/wine_fixture.h"

#ifdef __linux__
#include <linux/landlock.h>
#include <sys/syscall.h>
#endif

namespace caldex::testing {
namespace {
namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;
const std::string kNode1 = "C:\\NODE1";
const std::string kListFile = "C:\\TRIBBS\\MWORK\\CALDEX.DAT";
const std::string kNotUsed = " not used: a run of caldex-watch stays on the DOS drives.";

size_t ListLength(const TempBoard& board) {
  return board.Read(kListFile).value_or("").size() / kCallerEntrySize;
}

// A request as CALDEX.COM writes it.
std::string SnapshotBytes(const std::string& directory, const std::string& argument,
                          const std::string& drop) {
  return "CALDEX REQUEST 1\r\nSEQUENCE 00000001\r\nTIME 2026-12-25 21:30:00.00\r\nDIRECTORY " +
         directory + "\r\nARGUMENT " + argument + "\r\nDROP " + std::to_string(drop.size()) +
         "\r\n" + drop + "END\r\n";
}

// One row of the table below.
struct PathRow {
  std::string what;
  std::string request;             // CALDEX.RUN's line, or the snapshot's argument
  std::string snapshot_directory;  // the snapshot's DOS directory; empty: a CALDEX.RUN
  std::string config_at;           // where the configuration is
  std::string plain;               // its plain bulletin line
  std::string written;             // where the plain bulletin must be; empty: nowhere
  std::string said;                // a journal line's text
};

// A board whose drive D is <root>/d, and whose watcher watches C:\NODE1
// with its working directory outside every drive, as $HOME is under the
// user unit.
class ConfinedBoard {
 public:
  ConfinedBoard() {
    board_.WriteUsers(9);
    for (const char* dir : {"C:\\CFG", "C:\\BULL", "C:\\TRIBBS\\MWORK", "C:\\NODE1"}) {
      fs::create_directories(board_.Host(dir));
    }
    fs::create_directories(drive_d_);
    fs::create_directories(outside_);
    DropFile drop;
    drop.name = "ANN";
    board_.WriteDropFile(drop, kNode1);
    drop_ = drop.ToText();
  }

  // A DOS path's host file: drive D is <root>/d.
  std::string OnHost(const std::string& dos) const {
    if (dos.rfind("D:", 0) != 0) return board_.Host(dos);
    std::string rest = dos.substr(2);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return drive_d_ + rest;
  }

  void StartWatcher(BackgroundProcess* watcher, const std::vector<std::string>& options = {}) {
    GiveToBoardUser(board_.root());
    std::vector<std::string> args = AsBoardUser();
    args.push_back(CALDEX_WATCHER_BINARY);
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(kNode1);
    ASSERT_TRUE(
        watcher->Start(args, board_.RunEnvironment({{"CALDEX_DRIVE_D", drive_d_}}), board_.root()));
  }

  TempBoard board_;
  const std::string outside_ = board_.root() + "/outside";
  const std::string drive_d_ = board_.root() + "/d";
  std::string drop_;
};

TEST(ConfinedRun, EveryPathOfAWatchersRunIsADosPathOnAMappedDrive) {
  const std::string host_bulletin = "/tmp/caldex-confine-test.LAST.TXT";
  const std::vector<PathRow> rows = {
      {"a configuration naming a host path", "C:\\CFG\\NODE1.CFG", "", "C:\\CFG\\NODE1.CFG", "HOST",
       "", "C:\\NODE1: Host path HOST" + kNotUsed},
      {"a configuration naming a relative path, for CALDEX.RUN the node's directory",
       "C:\\CFG\\NODE1.CFG", "", "C:\\CFG\\NODE1.CFG", "LAST.TXT", "C:\\NODE1\\LAST.TXT",
       "listed ANN"},
      {"a configuration naming a relative path, for a snapshot its DOS directory",
       "C:\\CFG\\NODE1.CFG", "C:\\BULL", "C:\\CFG\\NODE1.CFG", "SNAP.TXT", "C:\\BULL\\SNAP.TXT",
       "listed ANN"},
      {"a configuration naming a path at a root, on the DOS directory's drive",
       "C:\\CFG\\NODE1.CFG", "D:\\", "C:\\CFG\\NODE1.CFG", "\\ROOT.TXT", "D:\\ROOT.TXT",
       "listed ANN"},
      // Under Wine drive Z is the host's root, the system's own drive that
      // a board's run must not reach.
      {"a configuration naming an unmapped drive", "C:\\CFG\\NODE1.CFG", "", "C:\\CFG\\NODE1.CFG",
       "Z:\\tmp\\caldex-confine-test.LAST.TXT", "",
       "C:\\NODE1: Drive Z: is not mapped: set CALDEX_DRIVE_Z to its host directory."},
      // The request came from DOS: a name that starts with a slash starts at
      // the root of the DOS directory's drive.
      {"a request naming a host path", "HOST", "", "C:\\CFG\\NODE1.CFG", "C:\\BULL\\LAST.TXT", "",
       "CALDEX.RUN names C:HOST: it cannot be opened (No such file or directory), not run"},
      {"a request naming a relative path, the node's directory", "NODE1.CFG", "",
       "C:\\NODE1\\NODE1.CFG", "C:\\BULL\\LAST.TXT", "C:\\BULL\\LAST.TXT",
       "running caldex NODE1.CFG"},
      {"a request naming an unmapped drive", "Z:\\CFG\\NODE1.CFG", "", "C:\\CFG\\NODE1.CFG",
       "C:\\BULL\\LAST.TXT", "",
       "CALDEX.RUN names Z:\\CFG\\NODE1.CFG: Drive Z: is not mapped: set CALDEX_DRIVE_Z to its "
       "host directory, not run"},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.what);
    ConfinedBoard confined;
    TempBoard& board = confined.board_;
    const auto host = [&](std::string text) {
      const size_t at = text.find("HOST");
      if (at != std::string::npos) {
        text.replace(at, 4, row.request == "HOST" ? board.Host(row.config_at) : host_bulletin);
      }
      return text;
    };
    fs::remove(host_bulletin);
    board.WriteConfig({kNode1, "10", "100", "NAME", "FD OFF", host(row.plain), "C:\\BULL\\L.ANS"},
                      row.config_at);
    // The same configuration's name in the watcher's working directory, for
    // a run that would take a relative name against it.
    board.Write(board.root() + "/NODE1.CFG",
                "C:\\NODE1\r\n10\r\n100\r\nNAME\r\nFD OFF\r\n" + host_bulletin + "\r\n\r\n");
    chmod((board.root() + "/NODE1.CFG").c_str(), 0644);
    if (row.snapshot_directory.empty()) {
      board.Write(kNode1 + "\\CALDEX.RUN", host(row.request) + "\r\n");
    } else {
      board.Write(kNode1 + "\\CDX00001.REQ",
                  SnapshotBytes(row.snapshot_directory, row.request, confined.drop_));
    }
    BackgroundProcess watcher;
    confined.StartWatcher(&watcher);
    EXPECT_TRUE(watcher.WaitFor(host(row.said), kWaitMs)) << watcher.output();
    watcher.Gather(300);
    EXPECT_EQ(StopWatcher(watcher), 0);
    // Nothing reached the host outside the drives.
    EXPECT_FALSE(fs::exists(host_bulletin)) << watcher.output();
    for (const char* name : {"LAST.TXT", "SNAP.TXT", "ROOT.TXT", "BULL", "c/ROOT.TXT"}) {
      EXPECT_FALSE(fs::exists(board.root() + "/" + name)) << name;
    }
    if (!row.written.empty()) {
      EXPECT_NE(board.Read(confined.OnHost(row.written)).value_or("").find("ANN"),
                std::string::npos)
          << watcher.output();
    } else {
      EXPECT_FALSE(board.Exists("C:\\BULL\\LAST.TXT")) << watcher.output();
    }
    EXPECT_EQ(ListLength(board),
              row.written.empty() && row.said.find("names") != std::string::npos ? 0u : 1u)
        << watcher.output();
  }
  fs::remove(host_bulletin);
}

// The kernel's Landlock ABI, 0 where it has none.
int LandlockAbi() {
#ifdef __linux__
  const long abi =
      syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
#else
  return 0;
#endif
}

// Links of the board's own user, which the link rule follows, that lead out
// of the drive: only the kernel keeps the run from what they lead to, unless
// the sysop named that place.
TEST(ConfinedRun, TheKernelKeepsARunFromWhatALinkOfTheBoardsUserLeadsTo) {
  if (ProgramsUnderWine()) GTEST_SKIP() << "Windows has no Landlock";
  const int abi = LandlockAbi();
  if (abi == 0) GTEST_SKIP() << "this kernel has no Landlock";
  bool first = true;
  struct Row {
    std::string what;
    bool named;        // the place the links lead to named with --also-writable
    bool secret_drop;  // TRIBBS.SYS a link to a drop file out there
  };
  const std::vector<Row> rows = {
      {"a bulletin directory linked out of the drive", false, false},
      {"the same, its place named to the watcher", true, false},
      {"TRIBBS.SYS linked to a file out of the drive", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ConfinedBoard confined;
    TempBoard& board = confined.board_;
    const std::string web = confined.outside_ + "/web";
    fs::create_directories(web);
    fs::remove(board.Host("C:\\BULL"));
    fs::create_directory_symlink(web, board.Host("C:\\BULL"));
    board.WriteConfig({kNode1, "10", "100", "NAME", "FD OFF", "C:\\BULL\\LAST.TXT", ""},
                      "C:\\CFG\\NODE1.CFG");
    if (row.secret_drop) {
      DropFile secret;
      secret.name = "SECRET NAME";
      board.Write(confined.outside_ + "/SECRET.SYS", secret.ToText());
      fs::remove(board.Host("C:\\NODE1\\TRIBBS.SYS"));
      fs::create_symlink(confined.outside_ + "/SECRET.SYS", board.Host("C:\\NODE1\\TRIBBS.SYS"));
    }
    board.Write(kNode1 + "\\CALDEX.RUN", "C:\\CFG\\NODE1.CFG\r\n");
    BackgroundProcess watcher;
    confined.StartWatcher(&watcher, row.named ? std::vector<std::string>{"--also-writable", web}
                                              : std::vector<std::string>{});
    if (first && watcher.WaitFor("Landlock", kWaitMs) &&
        watcher.output().find("caldex-watch: the kernel has no Landlock") != std::string::npos) {
      StopWatcher(watcher);
      GTEST_SKIP() << "the emulator gives the watcher no Landlock";
    }
    first = false;
    EXPECT_TRUE(
        watcher.WaitFor("caldex-watch: the kernel confines each run to the mapped drives "
                        "(Landlock ABI " +
                            std::to_string(abi) + ")\n",
                        kWaitMs))
        << watcher.output();
    EXPECT_TRUE(watcher.WaitFor(row.secret_drop ? "File Error: C:\\NODE1\\TRIBBS.SYS"
                                : row.named     ? "listed ANN"
                                                : "File Error: C:\\BULL\\LAST.TXT",
                                kWaitMs))
        << watcher.output();
    watcher.Gather(300);
    EXPECT_EQ(StopWatcher(watcher), 0);
    const bool written = row.named && !row.secret_drop;
    EXPECT_EQ(fs::exists(web + "/LAST.TXT"), written) << watcher.output();
    EXPECT_EQ(watcher.output().find("SECRET"), std::string::npos) << watcher.output();
    EXPECT_EQ(board.Read(kListFile).value_or("").find("SECRET"), std::string::npos);
  }
}

}  // namespace
}  // namespace caldex::testing
