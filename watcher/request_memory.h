// The requests that the watcher has said or run and must not say or run
// again until they change, known by their device, inode, size and
// modification time. The last kRememberedRequests are kept.
#ifndef CALDEX_WATCHER_REQUEST_MEMORY_H_
#define CALDEX_WATCHER_REQUEST_MEMORY_H_

#include <cstddef>

#include "watcher/request_file.h"

namespace caldex {

constexpr size_t kRememberedRequests = 256;

class RequestMemory {
 public:
  bool Knows(const FileIdentity& identity) const {
    for (size_t i = 0; i < count_; ++i) {
      if (entries_[i].SameAs(identity)) return true;
    }
    return false;
  }
  void Remember(const FileIdentity& identity) {
    if (Knows(identity)) return;
    entries_[next_] = identity;
    next_ = (next_ + 1) % kRememberedRequests;
    if (count_ < kRememberedRequests) ++count_;
  }

 private:
  FileIdentity entries_[kRememberedRequests];
  size_t count_ = 0;
  size_t next_ = 0;
};

}  // namespace caldex

#endif  // CALDEX_WATCHER_REQUEST_MEMORY_H_
