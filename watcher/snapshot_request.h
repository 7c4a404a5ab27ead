// The request that CALDEX.COM writes at the end of a call, and the reply the
// host writes back. Both live in the node's directory (configuration line
// 1), under names CALDEX.COM chose:
//
//   CDXnnnnn.REQ  the request, nnnnn the first free number from 00001
//   CDXnnnnn.RPY  the reply file: CALDEX.COM creates it empty before it
//                 writes the request and waits; the host only writes into
//                 it, in place, never creates it (DOSBox 0.74 would not see
//                 a name the host made), and leaves it alone when it is gone
//                 (CALDEX.COM stopped waiting)
//
// The request, text lines ending in CR LF:
//
//   CALDEX REQUEST 1
//   SEQUENCE 0A1B2C3D           8 hexadecimal digits: the node's order
//   TIME 2026-12-24 21:30:05.12 the DOS date and time of the call's end
//   DIRECTORY C:\TRIBBS         the DOS current drive and directory
//   ARGUMENT NODE1.CFG          the command line's first word, as given
//   DROP 412                    the byte count of the TRIBBS.SYS that follows
//   <that many bytes>
//   END
//
// and nothing after END's line end. A file being written may be seen before
// its end: bytes that stop short of the END line but hold nothing wrong so
// far are kIncomplete, to be read again later; anything wrong is kMalformed,
// with a reason, and so is a whole request of DROP 0, which CALDEX.COM sends
// when it could not read the node's TRIBBS.SYS. A number is reused once its
// request is gone, so the order of a node's requests is their SEQUENCE,
// which CALDEX.COM raises by one for each call and never sets below the
// clock's seconds since 1980; TIME breaks a tie.
//
// The reply, in the same line form:
//
//   CALDEX REPLY 1
//   SEQUENCE 0A1B2C3D           the request's, so that a late reply to an
//                               earlier request of the number is not taken
//   LENGTH 95                   the byte count of the text that follows
//   <the run's screen lines, each ending in CR LF>
//   END
#ifndef CALDEX_WATCHER_SNAPSHOT_REQUEST_H_
#define CALDEX_WATCHER_SNAPSHOT_REQUEST_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "list/caller_entry.h"

namespace caldex {

constexpr size_t kMaxSnapshotRequestBytes = 8192;
constexpr size_t kMaxSnapshotDropBytes = 4096;
// CALDEX.COM reads no more than 4096 bytes of a reply.
constexpr size_t kMaxSnapshotReplyBytes = 4096;
constexpr size_t kMaxSnapshotArgumentBytes = 126;  // a DOS command tail's room
constexpr size_t kMaxSnapshotDirectoryBytes = 67;  // "C:\" and 64

struct DosTimestamp {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint8_t hundredths = 0;
};

struct SnapshotRequest {
  uint32_t sequence = 0;
  DosTimestamp time;
  char directory[kMaxSnapshotDirectoryBytes + 1] = {};
  size_t directory_length = 0;
  char argument[kMaxSnapshotArgumentBytes + 1] = {};
  size_t argument_length = 0;
  char drop[kMaxSnapshotDropBytes] = {};
  size_t drop_length = 0;

  // The texts are NUL-terminated too, for execve.
  std::string_view directory_view() const { return {directory, directory_length}; }
  std::string_view argument_view() const { return {argument, argument_length}; }
  std::string_view drop_view() const { return {drop, drop_length}; }
};

enum class SnapshotVerdict {
  kComplete,
  kIncomplete,  // a request still being written, so far without a fault
  kMalformed,
};

struct SnapshotParse {
  SnapshotVerdict verdict = SnapshotVerdict::kMalformed;
  std::string_view reason;  // for kMalformed: what is wrong, after the file's name
};

// Reads a request's bytes. Only a kComplete parse leaves values in `request`.
SnapshotParse ParseSnapshotRequest(const char* bytes, size_t length, SnapshotRequest* request);

// True when `a` is to run before `b` on one node: the lower sequence, then
// the earlier time.
bool RunsBefore(const SnapshotRequest& a, const SnapshotRequest& b);

// The call's logoff time as caldex records it, "HH:MM".
TimeText SnapshotLogoffTime(const SnapshotRequest& request);

// True for CDXnnnnn.REQ in any letter case, five decimal digits.
bool IsSnapshotRequestName(std::string_view name);
// True for CDXnnnnn.$RN in any letter case: a request the watcher claimed
// for its run.
bool IsClaimedSnapshotName(std::string_view name);

// The name of a request's number with another extension, "CDXnnnnn." and
// `extension` in capitals. `out` takes 13 bytes with the NUL. False when
// `name` is no CDXnnnnn.xxx name.
bool SnapshotNameWith(std::string_view name, std::string_view extension, char* out,
                      size_t capacity);

// The reply file's name for a request's name (queued or claimed): the same
// base with RPY in capitals, as CALDEX.COM created it. `out` takes 13 bytes
// with the NUL. False when `request_name` is no request's name.
bool SnapshotReplyName(std::string_view request_name, char* out, size_t capacity);

// The reply to a request of `sequence`, with `run_output` (caldex's screen
// lines, LF or CR LF ended) as its text: each line ends in CR LF, control
// bytes other than the line ends are dropped, and whole lines are kept only
// while the reply fits kMaxSnapshotReplyBytes. Returns the reply's size, or 0
// when `capacity` is below kMaxSnapshotReplyBytes.
size_t FormatSnapshotReply(uint32_t sequence, std::string_view run_output, char* out,
                           size_t capacity);

}  // namespace caldex

#endif  // CALDEX_WATCHER_SNAPSHOT_REQUEST_H_
