// A FidoNet-technology address, zone:net/node with an optional .point, as the
// settings write it and the packets and control lines carry it.
#ifndef CALDEX_IBBS_FTN_ADDRESS_H_
#define CALDEX_IBBS_FTN_ADDRESS_H_

#include <cstdint>
#include <string_view>

#include "common/bounded_text.h"

namespace caldex {

struct FtnAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
  bool operator==(const FtnAddress&) const = default;
};

// Reads "zone:net/node" or "zone:net/node.point", each a decimal number of
// 0 to 65535 (zone and net not 0); false for anything else.
bool ParseFtnAddress(std::string_view text, FtnAddress* address);

// "zone:net/node", and ".point" when the point is not 0.
void PutFtnAddress(const FtnAddress& address, BoundedText* out);
// "net/node", as SEEN-BY and PATH lines carry it.
void PutNetNode(const FtnAddress& address, BoundedText* out);

}  // namespace caldex

#endif  // CALDEX_IBBS_FTN_ADDRESS_H_
