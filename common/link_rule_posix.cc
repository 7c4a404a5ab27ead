#include "common/link_rule.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/board_file_internal.h"
#include "common/file_ops.h"
#include "common/slice.h"

namespace caldex {
namespace {

// The Linux limit on links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// openat2(2) has the same number on every architecture the programs are
// built for; older C libraries have neither the number nor a wrapper.
#ifdef SYS_openat2
constexpr long kOpenat2 = SYS_openat2;
#else
constexpr long kOpenat2 = 437;
#endif
// struct open_how, laid out as the kernel takes it.
struct OpenHow {
  uint64_t flags;
  uint64_t mode;
  uint64_t resolve;
};
constexpr uint64_t kResolveNoSymlinks = 0x04;

int OpenNoSymlinks(const char* path, int flags, mode_t mode) {
  const OpenHow how = {static_cast<uint32_t>(flags), (flags & O_CREAT) != 0 ? mode : 0u,
                       kResolveNoSymlinks};
  return static_cast<int>(syscall(kOpenat2, AT_FDCWD, path, &how, sizeof(how)));
}

// Errors after which the walk one component at a time may still succeed: a
// link on the way, a name in another letter case, no openat2.
bool WalkMayHelp(int error, bool dos_names) {
  if (error == ELOOP || error == ENOSYS || error == EPERM || error == EINVAL || error == E2BIG) {
    return true;
  }
  return dos_names && (error == ENOENT || error == ENOTDIR);
}

enum class LinkCheck { kNotALink, kFollowed, kRefused, kFailed };

// Reads the link `name` in `directory` through a descriptor of the link
// itself, so that the owner checked and the target read belong to the same
// link even while someone swaps links in the directory. Who owns the
// directory plays no part: a member of the board's group may have made it.
LinkCheck ReadLinkUnderRule(int directory, const char* name, char* target, size_t capacity,
                            size_t* length) {
  const int fd = openat(directory, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LinkCheck::kFailed;
  struct stat link;
  LinkCheck check = LinkCheck::kFailed;
  if (fstat(fd, &link) != 0) {
    check = LinkCheck::kFailed;
  } else if (!S_ISLNK(link.st_mode)) {
    check = LinkCheck::kNotALink;
  } else if (!FollowsLink(link.st_uid, geteuid())) {
    check = LinkCheck::kRefused;
  } else {
    const ssize_t got = readlinkat(fd, "", target, capacity);
    if (got > 0 && static_cast<size_t>(got) < capacity) {
      *length = static_cast<size_t>(got);
      check = LinkCheck::kFollowed;
    }
  }
  close(fd);
  return check;
}

int OpenStart(std::string_view path) {
  return openat(AT_FDCWD, !path.empty() && path[0] == '/' ? "/" : ".",
                O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The walk of one path: the directory reached so far, the text still to
// walk, and where in that text the DOS names begin.
class Walk {
 public:
  Walk(const MappedPath& mapped, bool dos_names, ResolvedPath* resolved) : resolved_(resolved) {
    pending_.Assign(mapped.host.view());
    dos_from_ = dos_names ? mapped.root_length : kNoDosNames;
    walked_.Truncate(0);
  }
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    if (directory_ >= 0) close(directory_);
  }

  // Walks to the last component of the path as given; true with its place
  // (the directory reached, past the links followed on the way, and the
  // name there) in `entry`. With `beyond`, a link at that name is followed
  // under the same rule and `beyond` receives the place it leads to, while
  // `entry` keeps the link's own; without, or when the name is no link,
  // `beyond` stays empty. `entry` may be null when `beyond` is not: the
  // place of the file opened is then always in `beyond`.
  bool ToPlace(BoardEntry* entry, BoardEntry* beyond);

 private:
  static constexpr size_t kNoDosNames = static_cast<size_t>(-1);

  bool Follow(std::string_view name, size_t rest);
  bool MatchCase(std::string_view name, char* found) const;
  bool Fail(int error) {
    errno = error;
    return false;
  }
  void NoteWalked(std::string_view name) {
    if (walked_.size() != 1 || walked_.view() != "/") (void)walked_.Append("/");
    (void)walked_.Append(name);
  }

  ResolvedPath* resolved_;
  HostPath pending_;
  HostPath walked_;
  size_t dos_from_ = kNoDosNames;
  int directory_ = -1;
  int hops_ = 0;
};

bool Walk::MatchCase(std::string_view name, char* found) const {
  return FindNameIgnoringCase(directory_, name, found, kMaxNameLength + 1);
}

// Follows the link `name` in the current directory, whose components after
// it start at `rest` in the pending text: the link's target takes its place.
bool Walk::Follow(std::string_view name, size_t rest) {
  char text[kMaxNameLength + 1];
  if (name.size() > kMaxNameLength) return Fail(ENAMETOOLONG);
  memcpy(text, name.data(), name.size());
  text[name.size()] = '\0';
  char target[kHostPathCapacity];
  size_t length = 0;
  switch (ReadLinkUnderRule(directory_, text, target, sizeof(target), &length)) {
    case LinkCheck::kFollowed:
      break;
    case LinkCheck::kRefused:
      resolved_->refused_link = true;
      return Fail(ELOOP);
    case LinkCheck::kNotALink:
      return Fail(ENOTDIR);
    case LinkCheck::kFailed:
      return Fail(errno == 0 ? ELOOP : errno);
  }
  if (++hops_ > kMaxLinkHops) return Fail(ELOOP);
  // The names after the link keep their DOS matching; the target's own
  // names are the host's, spelled as the link spells them.
  const std::string_view target_text(target, length);
  const std::string_view after = Slice(pending_.view(), rest);
  size_t dos_after = kNoDosNames;
  if (dos_from_ != kNoDosNames) dos_after = dos_from_ <= rest ? 0 : dos_from_ - rest;
  HostPath next;
  if (!next.Assign(target_text) || !next.Append("/") || !next.Append(after)) {
    return Fail(ENAMETOOLONG);
  }
  dos_from_ = dos_after == kNoDosNames ? kNoDosNames : length + 1 + dos_after;
  pending_.Assign(next.view());
  // A relative target goes on from the link's own directory.
  if (target_text[0] == '/') {
    close(directory_);
    directory_ = OpenStart("/");
    walked_.Assign("/");
    if (directory_ < 0) return false;
  }
  return true;
}

bool Walk::ToPlace(BoardEntry* entry, BoardEntry* beyond) {
  if (entry != nullptr) entry->Reset();
  // Whether `entry` holds the name's place: the first last component met
  // is the path's own, those after it a link's target.
  bool name_placed = false;
  directory_ = OpenStart(pending_.view());
  if (directory_ < 0) return false;
  if (!pending_.view().empty() && pending_.view()[0] == '/') walked_.Assign("/");
  size_t at = 0;
  char found[kMaxNameLength + 1];
  for (;;) {
    const std::string_view path = pending_.view();
    while (at < path.size() && path[at] == '/') ++at;
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    size_t after = end;
    while (after < path.size() && path[after] == '/') ++after;
    const bool last = after == path.size();
    std::string_view name = Slice(path, at, end - at);
    if (name.empty()) name = ".";  // the path names a directory itself
    if (name.size() > kMaxNameLength) return Fail(ENAMETOOLONG);
    const bool dos = dos_from_ != kNoDosNames && at >= dos_from_;
    char spelled[kMaxNameLength + 1];
    memcpy(spelled, name.data(), name.size());
    spelled[name.size()] = '\0';

    if (!last) {
      int next = openat(directory_, spelled, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0 && errno == ENOENT && dos && MatchCase(name, found)) {
        memcpy(spelled, found, strlen(found) + 1);
        next = openat(directory_, spelled, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (next >= 0) {
        close(directory_);
        directory_ = next;
        NoteWalked(spelled);
        at = after;
        continue;
      }
      if (errno != ENOTDIR) return false;
      // A link, or something that is no directory.
      const size_t rest = after;
      if (!Follow(spelled, rest)) return false;
      at = 0;
      continue;
    }

    // The name is looked at only where it matters: for its letter case,
    // or to follow it.
    const bool named = !name_placed;
    const bool following = beyond != nullptr;
    struct stat info = {};
    bool exists = false;
    if (dos || following) {
      exists = fstatat(directory_, spelled, &info, AT_SYMLINK_NOFOLLOW) == 0;
      if (!exists && errno != ENOENT) return false;
    }
    if (!exists && dos && MatchCase(name, found)) {
      memcpy(spelled, found, strlen(found) + 1);
      exists = fstatat(directory_, spelled, &info, AT_SYMLINK_NOFOLLOW) == 0;
      if (!exists && errno != ENOENT) return false;
    }
    const bool link = exists && S_ISLNK(info.st_mode);
    if (named && link && following && entry != nullptr) {
      // The link's own place stays the name's: what is replaced or deleted
      // there is the link, never what it leads to.
      const int kept = fcntl(directory_, F_DUPFD_CLOEXEC, 0);
      if (kept < 0) return false;
      if (!entry->Set(kept, spelled, strlen(spelled))) return Fail(ENAMETOOLONG);
      name_placed = true;
    }
    if (link && following) {
      if (!Follow(spelled, path.size())) return false;
      at = 0;
      continue;
    }
    NoteWalked(spelled);
    resolved_->host.Assign(walked_.view());
    const int directory = directory_;
    directory_ = -1;
    BoardEntry* place = named && entry != nullptr ? entry : beyond;
    return place->Set(directory, spelled, strlen(spelled)) || Fail(ENAMETOOLONG);
  }
}

// The directory part and the last name of a host path, for the direct open
// of the directory; false for a path that ends in a separator or has none.
bool SplitLastName(std::string_view path, HostPath* directory, std::string_view* name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) return false;
  *name = Slice(path, slash + 1);
  if (*name == "." || *name == ".." || name->size() > kMaxNameLength) return false;
  return directory->Assign(slash == 0 ? std::string_view("/") : Slice(path, 0, slash));
}

// A name cannot hold a NUL byte: the system would see only the part before it.
bool HoldsNul(const MappedPath& mapped) {
  return mapped.host.view().find('\0') != std::string_view::npos;
}

}  // namespace

void BoardEntry::Reset() {
  if (directory_ != kNoHandle) close(static_cast<int>(directory_));
  directory_ = kNoHandle;
  name_[0] = '\0';
}

bool FollowsLink(uid_t link_owner, uid_t user) {
  return link_owner == user || link_owner == 0;
}

bool LocateUnderLinkRule(const MappedPath& mapped, bool dos_names, BoardEntry* entry,
                         ResolvedPath* resolved) {
  resolved->host.Assign(mapped.host.view());
  if (HoldsNul(mapped)) {
    errno = ENOENT;
    return false;
  }
  Walk walk(mapped, dos_names, resolved);
  return walk.ToPlace(entry, nullptr);
}

int OpenUnderLinkRule(const MappedPath& mapped, bool dos_names, int flags, mode_t mode,
                      ResolvedPath* resolved, BoardEntry* place) {
  resolved->host.Assign(mapped.host.view());
  if (HoldsNul(mapped)) {
    errno = ENOENT;
    return -1;
  }
  // A DOS name is first tried as spelled, and created only once no name of
  // another letter case turns out to be there.
  const bool creates_exclusively = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  const int first_flags = dos_names && !creates_exclusively ? flags & ~O_CREAT : flags;
  int fd = -1;
  if (place == nullptr) {
    fd = OpenNoSymlinks(mapped.host.c_str(), first_flags, mode);
  } else {
    HostPath directory;
    std::string_view name;
    if (SplitLastName(mapped.host.view(), &directory, &name)) {
      const int holder = OpenNoSymlinks(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
      if (holder >= 0 && place->Set(holder, name.data(), name.size())) {
        fd = openat(holder, place->name(), first_flags | O_NOFOLLOW, mode);
        if (fd < 0) place->Reset();
      } else {
        if (holder >= 0) place->Reset();
        errno = holder >= 0 ? ENAMETOOLONG : errno;
      }
    } else {
      errno = EINVAL;  // the walk sorts out "/", "." and the like
    }
  }
  if (fd >= 0 || (creates_exclusively && errno == EEXIST) || !WalkMayHelp(errno, dos_names)) {
    return fd;
  }
  // The file is opened where a link at its name leads; its place stays the
  // name.
  BoardEntry beyond;
  Walk walk(mapped, dos_names, resolved);
  if (!walk.ToPlace(place, &beyond)) {
    if (place != nullptr) place->Reset();
    return -1;
  }
  const BoardEntry& file = beyond.valid() ? beyond : *place;
  fd = openat(DirectoryOf(file), file.name(), flags | O_NOFOLLOW, mode);
  if (fd < 0 && place != nullptr) place->Reset();
  return fd;
}

}  // namespace caldex
