#include "watcher/watched_directory.h"

namespace caldex {

void SayAbout(const WatchedDirectory& dir, std::string_view text) {
  WriteLine(2, dir.prefix.view(), text);
}

}  // namespace caldex
