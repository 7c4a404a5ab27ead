// caldex-ibbs: the board on an InterBBS last-callers network of
// FidoNet-technology boards. "send" posts the newest caller of CALDEX.DAT
// as one echomail message in a packet for the board's tosser; "show" reads
// the network's calls from the board's message base into the network list
// and its two bulletins. See caldex-ibbs(1).
#ifndef CALDEX_IBBS_IBBS_H_
#define CALDEX_IBBS_IBBS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ibbs/ibbs_settings.h"
#include "list/network_list.h"

namespace caldex {

// The whole run; returns the exit code: 0 when the job was done or there
// was nothing to do, 1 when a file failed, 2 for a bad command line.
int RunIbbs(int argc, char** argv);

// Reads a whole file of at most `capacity` bytes.
enum class WholeRead { kRead, kMissing, kTooLarge, kFailed };
WholeRead ReadWholeFile(std::string_view path, uint8_t* buffer, size_t capacity, size_t* size);

// Reads the network list file at `path`; a missing file is an empty list.
// False with the line already said when it cannot be read or is no list.
bool LoadNetworkList(std::string_view path, NetworkList* list);

}  // namespace caldex

#endif  // CALDEX_IBBS_IBBS_H_
