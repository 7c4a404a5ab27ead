// The DOS path mapping's part on Linux: the working directory by getcwd, no
// drives of the system's own, and the search for a name in another letter
// case, which Linux's file systems need and Windows' do not.
#include "common/dos_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "common/ascii.h"
#include "common/directory_reader.h"
#include "common/link_rule.h"
#include "common/slice.h"

namespace caldex {
namespace {

// Of several names that match, the bytewise smallest wins, so the choice
// never depends on the order in which the file system lists them.
bool ScanForName(int fd, std::string_view wanted, char* found, size_t capacity) {
  DirectoryReader reader(fd);
  bool have_match = false;
  size_t found_length = 0;
  std::string_view candidate;
  while (reader.Next(&candidate)) {
    if (candidate.size() < capacity && SameIgnoringAsciiCase(candidate, wanted) &&
        (!have_match || candidate < std::string_view(found, found_length))) {
      memcpy(found, candidate.data(), candidate.size());
      found_length = candidate.size();
      found[found_length] = '\0';
      have_match = true;
    }
  }
  return have_match;
}

}  // namespace

bool ReadHostWorkingDirectory(HostPath* out) {
  char buffer[kHostPathCapacity];
  return getcwd(buffer, sizeof(buffer)) != nullptr && out->Assign(buffer);
}

bool FullHostPath(std::string_view host, HostPath* out) {
  return out->Assign(host);
}

size_t DriveRootLengthIn(std::string_view host, const char* root_text) {
  if (root_text[0] != '/') return kNotUnderRoot;
  const std::string_view root = TrimTrailingSlashes(root_text);
  const bool is_prefix = Slice(host, 0, root.size()) == root &&
                         (host.size() == root.size() || host[root.size()] == '/' || root == "/");
  return is_prefix ? root.size() : kNotUnderRoot;
}

char OwnDriveOf(std::string_view, size_t*) {
  return 0;
}

bool OwnDrivePath(char, HostPath*) {
  return false;
}

bool FindNameIgnoringCase(int directory_fd, std::string_view wanted, char* found, size_t capacity) {
  // A descriptor of its own: the one given may be O_PATH, and reading moves
  // a directory's offset.
  const int fd = openat(directory_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool have_match = ScanForName(fd, wanted, found, capacity);
  close(fd);
  return have_match;
}

}  // namespace caldex
