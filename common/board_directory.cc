#include "common/board_directory.h"

namespace caldex {

// The entries are read into the reader's fixed buffer.
BoardDirectoryEntries::BoardDirectoryEntries(const BoardDirectory& directory)
    : listing_(ListingHandle(directory, &opened_)), reader_(listing_) {
  if (listing_ != kNoHandle && !reader_.Rewind()) listing_ = kNoHandle;
}

bool BoardDirectoryEntries::Next(std::string_view* name) {
  return listing_ != kNoHandle && reader_.Next(name);
}

}  // namespace caldex
