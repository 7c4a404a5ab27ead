#include "common/board_directory.h"

namespace caldex {

// The entries are read into the reader's fixed buffer.
BoardDirectoryEntries::BoardDirectoryEntries(const BoardDirectory& directory)
    : rewound_(false), reader_(directory.handle()) {
  rewound_ = directory.is_open() && reader_.Rewind();
}

bool BoardDirectoryEntries::Next(std::string_view* name) {
  return rewound_ && reader_.Next(name);
}

}  // namespace caldex
