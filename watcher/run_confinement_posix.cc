// Landlock through its raw system calls: the kernel's headers of older
// systems lack the later access rights, so the values of the kernel's ABI
// (linux/landlock.h) are written out here, each asked for only where the
// kernel's ABI knows it.
#include "watcher/run_confinement.h"

#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "watcher/caldex_run.h"
#include "watcher/messages.h"

#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

namespace caldex {
namespace {

// The file system's access rights, by the ABI that brought them.
constexpr uint64_t kExecute = 1ULL << 0;
constexpr uint64_t kWriteFile = 1ULL << 1;
constexpr uint64_t kReadFile = 1ULL << 2;
constexpr uint64_t kReadDir = 1ULL << 3;
constexpr uint64_t kRemoveDir = 1ULL << 4;
constexpr uint64_t kRemoveFile = 1ULL << 5;
constexpr uint64_t kMakeChar = 1ULL << 6;
constexpr uint64_t kMakeDir = 1ULL << 7;
constexpr uint64_t kMakeReg = 1ULL << 8;
constexpr uint64_t kMakeSock = 1ULL << 9;
constexpr uint64_t kMakeFifo = 1ULL << 10;
constexpr uint64_t kMakeBlock = 1ULL << 11;
constexpr uint64_t kMakeSym = 1ULL << 12;
constexpr uint64_t kAbi1Rights = (1ULL << 13) - 1;
constexpr uint64_t kRefer = 1ULL << 13;     // ABI 2
constexpr uint64_t kTruncate = 1ULL << 14;  // ABI 3
constexpr uint64_t kIoctlDev = 1ULL << 15;  // ABI 5
// TCP (ABI 4) and the scopes (ABI 6).
constexpr uint64_t kNetBindTcp = 1ULL << 0;
constexpr uint64_t kNetConnectTcp = 1ULL << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr uint64_t kScopeSignal = 1ULL << 1;

// The rights a rule on a file (not a directory) may hold.
constexpr uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;
constexpr uint64_t kWriteRights = kWriteFile | kRemoveDir | kRemoveFile | kMakeChar | kMakeDir |
                                  kMakeReg | kMakeSock | kMakeFifo | kMakeBlock | kMakeSym |
                                  kRefer | kTruncate;
// What a run may do in the drives and the places named: read and write
// files and directories, never make a device, FIFO, socket or link.
constexpr uint64_t kReadWrite = kReadFile | kReadDir | kWriteFile | kRemoveDir | kRemoveFile |
                                kMakeDir | kMakeReg | kRefer | kTruncate;
constexpr uint64_t kRead = kReadFile | kReadDir;

constexpr uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

struct RulesetAttributes {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;  // ABI 4
  uint64_t scoped;              // ABI 6
};

struct __attribute__((packed)) PathBeneath {
  uint64_t allowed_access;
  int32_t parent_fd;
};

uint64_t FileSystemRightsOf(int abi) {
  uint64_t rights = kAbi1Rights;
  if (abi >= 2) rights |= kRefer;
  if (abi >= 3) rights |= kTruncate;
  if (abi >= 5) rights |= kIoctlDev;
  return rights;
}

// Allows `wanted` (of what the ruleset handles) beneath `path`, a directory
// or a file as `directory` says; a place that does not exist, or is not of
// that kind, gets no rule.
bool AllowPath(int ruleset_fd, const char* path, bool directory, uint64_t wanted,
               uint64_t handled) {
  const uint64_t allowed = wanted & handled & (directory ? ~uint64_t{0} : kFileRights);
  if (allowed == 0) return true;
  const int fd = open(path, O_PATH | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return true;
  const PathBeneath rule = {.allowed_access = allowed, .parent_fd = fd};
  const long added = syscall(SYS_landlock_add_rule, ruleset_fd, kRulePathBeneath, &rule, 0U);
  const int add_error = errno;
  close(fd);
  errno = add_error;
  return added == 0;
}

// Whether the program is a statically linked ELF file, which needs nothing
// but itself to start; a dynamically linked one (a build with the
// sanitizers) needs the loader and its libraries, a script ("#!") its
// interpreter and the programs it runs.
bool IsStaticProgram(const char* program) {
  const int fd = open(program, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char bytes[4096];
  const ssize_t got = read(fd, bytes, sizeof(bytes));
  close(fd);
  if (got < static_cast<ssize_t>(EI_NIDENT) || memcmp(bytes, ELFMAG, SELFMAG) != 0) return false;
  const auto size = static_cast<size_t>(got);
  const auto has_no_interpreter = [&](auto header, auto program_header) {
    if (size < sizeof(header)) return false;
    memcpy(&header, bytes, sizeof(header));
    for (size_t i = 0; i < header.e_phnum; ++i) {
      const size_t at = header.e_phoff + i * sizeof(program_header);
      if (at + sizeof(program_header) > size) return false;
      memcpy(&program_header, bytes + at, sizeof(program_header));
      if (program_header.p_type == PT_INTERP) return false;
    }
    return true;
  };
  return bytes[EI_CLASS] == ELFCLASS64 ? has_no_interpreter(Elf64_Ehdr{}, Elf64_Phdr{})
                                       : has_no_interpreter(Elf32_Ehdr{}, Elf32_Phdr{});
}

}  // namespace

void RunConfinement::Prepare(const WatchOptions& options, const char* caldex,
                             std::string_view drop_directory, LineBuilder* line) {
  options_ = &options;
  caldex_ = caldex;
  drop_directory_.Assign(drop_directory);
  if (!CaldexBesideThisProgram(&beside_)) beside_.Assign(caldex);
  const std::string_view program(caldex);
  const size_t slash = program.rfind('/');
  caldex_directory_.Assign(slash == std::string_view::npos ? "." : program.substr(0, slash + 1));
  static_program_ = IsStaticProgram(caldex);
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
  if (abi <= 0) {
    abi_ = 0;
    line->Format(kNotConfined, {strerror(abi < 0 ? errno : ENOSYS)});
    return;
  }
  abi_ = static_cast<int>(abi);
  line->Format(kConfined, {abi_});
}

bool RunConfinement::Build(ConfinedProgram program, ChildConfinement* child) const {
  *child = ChildConfinement();
  if (abi_ <= 0) return true;
  const bool run = program == ConfinedProgram::kRun;
  const uint64_t fs_rights = FileSystemRightsOf(abi_);
  // A run is kept from everything; the --then command only from writing.
  RulesetAttributes attributes = {
      .handled_access_fs = run ? fs_rights : fs_rights & kWriteRights,
      .handled_access_net = run && abi_ >= 4 ? kNetBindTcp | kNetConnectTcp : 0,
      .scoped = run && abi_ >= 6 ? kScopeAbstractUnixSocket | kScopeSignal : 0};
  size_t size = sizeof(uint64_t);
  if (abi_ >= 4) size += sizeof(uint64_t);
  if (abi_ >= 6) size += sizeof(uint64_t);
  const long fd = syscall(SYS_landlock_create_ruleset, &attributes, size, 0U);
  if (fd < 0) return false;
  const int ruleset = static_cast<int>(fd);
  const uint64_t handled = attributes.handled_access_fs;
  bool allowed = true;
  const auto allow = [&](const char* path, bool directory, uint64_t wanted) {
    allowed = AllowPath(ruleset, path, directory, wanted, handled) && allowed;
  };
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char name[] = "CALDEX_DRIVE_?";
    name[sizeof(name) - 2] = letter;
    const char* root = getenv(name);
    if (root != nullptr && root[0] == '/') allow(root, true, kReadWrite);
  }
  for (size_t i = 0; i < options_->writable_count; ++i)
    allow(options_->writable[i], true, kReadWrite);
  allow("/dev/null", false, kReadFile | kWriteFile | kIoctlDev);
  if (run) {
    allow(drop_directory_.c_str(), true, kRead);
    allow(caldex_, false, kReadFile | kExecute);
    // A wrapper given as --caldex may start the caldex installed beside
    // the watcher.
    allow(beside_.c_str(), false, kReadFile | kExecute);
    for (const char* zones : {"/usr/share/zoneinfo", "/share/zoneinfo", "/etc/zoneinfo"}) {
      allow(zones, true, kRead);
    }
    allow("/etc/localtime", false, kReadFile);
    if (!static_program_) {
      // The system's programs and libraries, the loader's cache, and the
      // program's own directory, where a wrapper's companions lie (an
      // emulator's launcher beside the program it starts).
      for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64"}) {
        allow(system, true, kRead | kExecute);
      }
      allow("/etc/ld.so.cache", false, kReadFile);
      allow(caldex_directory_.c_str(), true, kRead | kExecute);
    }
  }
  if (!allowed) {
    const int add_error = errno;
    close(ruleset);
    errno = add_error;
    return false;
  }
  child->ruleset_fd = ruleset;
  child->own_proc = run && !static_program_;
  return true;
}

void ReleaseRuleset(const ChildConfinement& child) {
  if (child.ruleset_fd >= 0) close(child.ruleset_fd);
}

bool ConfineThisProcess(const ChildConfinement& child) {
  if (child.ruleset_fd < 0) return true;
  // The ruleset object is the parent's too, which builds a new one for the
  // next child.
  if (child.own_proc && !AllowPath(child.ruleset_fd, "/proc/self", true, kRead, kRead)) {
    return false;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return syscall(SYS_landlock_restrict_self, child.ruleset_fd, 0U) == 0;
}

}  // namespace caldex
