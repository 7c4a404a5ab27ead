// The network list: the newest calls of the network that the board shows,
// and where its reading of the message base stopped, in a small file of its
// own. Numbers are little-endian.
//
//   offset  size  field
//   ------  ----  ---------------------------------------------------
//        0     4  "CXNL"
//        4     1  version: 1
//        5     1  number of calls that follow, 0 to 50
//        6     1  the base's format: 0 JAM, 1 *.MSG, 2 Squish
//        7     1  0
//        8     4  of a JAM base: the header offset of the last message
//                 read, which its index record still holds while the
//                 pointer is good; of a Squish base: the index record
//                 of the last message read; 0 for *.MSG
//       12     4  the number of the last message read
//       16   241  each call, oldest first:
//
//   offset  size  field of a call
//   ------  ----  ---------------------------------------------------
//        0    41  caller, counted string of capacity 40
//       41    41  board, the same
//       82     9  date MM/DD/YY, counted string of capacity 8
//       91     7  time hh:mma or hh:mmp, counted string of capacity 6
//       98    41  location, counted string of capacity 40
//      139    41  system, counted string of capacity 40
//      180    61  address, counted string of capacity 60
//      241        (end of the call)
#ifndef CALDEX_LIST_NETWORK_LIST_H_
#define CALDEX_LIST_NETWORK_LIST_H_

#include <cstddef>
#include <cstdint>

#include "list/network_call.h"

namespace caldex {

constexpr size_t kNetworkListHeaderSize = 16;
constexpr size_t kNetworkCallSize = 241;
// The most calls the list keeps (the settings' "keep" is at most this).
constexpr size_t kMaxKeptCalls = 50;
constexpr size_t kMaxNetworkListSize = kNetworkListHeaderSize + kMaxKeptCalls * kNetworkCallSize;

struct NetworkList {
  uint8_t base_format = 0;
  uint32_t base_identity = 0;
  uint32_t last_read = 0;
  size_t count = 0;
  NetworkCall calls[kMaxKeptCalls];  // oldest first
};

enum class NetworkListDecode { kRead, kNotAList };

// An empty file is an empty list; a cut last call is left out.
NetworkListDecode DecodeNetworkList(const uint8_t* bytes, size_t size, NetworkList* list);
size_t EncodeNetworkList(const NetworkList& list, uint8_t* out);

enum class Holding { kAdded, kHeld, kOlderThanKept };

// Adds the call in time order, keeping the newest `keep`; kHeld when the
// same caller, board, date and time is already held.
Holding AddNetworkCall(NetworkList* list, const NetworkCall& call, size_t keep);

}  // namespace caldex

#endif  // CALDEX_LIST_NETWORK_LIST_H_
