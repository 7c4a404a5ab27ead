// CALDEX.RUN, the request file that a node's end-of-call batch file writes
// into the node's door directory:
//
//   ECHO C:\TRIBBS\CALDEX\NODE1.CFG>C:\TRIBBS\NODE1\CALDEX.RUN
//
// Its first line (up to CR, LF, byte 26 or the end of the file, without the
// blanks around it) is the one argument of a caldex run. The name matches in
// any letter case. Whoever can write the node directory writes this file, so
// it is untrusted: only a regular file of at most kMaxRequestBytes whose
// first line holds no control bytes, and which holds no NUL at all, is a
// request. It is claimed for its run under the name CALDEX.$RN, so that the
// batch file of the next call can write a new CALDEX.RUN meanwhile; one
// found under that name at start is a request that a stopped watcher had
// claimed and perhaps not run.
#ifndef CALDEX_WATCHER_REQUEST_FILE_H_
#define CALDEX_WATCHER_REQUEST_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/board_directory.h"
#include "common/file_identity.h"

namespace caldex {

constexpr char kRequestName[] = "CALDEX.RUN";
constexpr char kTakenRequestName[] = "CALDEX.$RN";
// A refused CALDEX.RUN, kept for the sysop (request_scan.h).
constexpr char kKeptRequestName[] = "CALDEX.REF";
constexpr size_t kMaxRequestBytes = 4096;

// True for "CALDEX.RUN" in any letter case.
bool IsRequestName(std::string_view name);

enum class RequestVerdict {
  kRun,
  kGone,  // no such file (any more)
  kSymbolicLink,
  kDirectory,
  kFifo,
  kOtherKind,  // a device or socket
  kUnreadable,
  kEmpty,    // no file contents, or a blank first line
  kTooLong,  // more than kMaxRequestBytes
  kBinary,   // a NUL in the file, or a control byte in the first line
};

struct Request {
  RequestVerdict verdict = RequestVerdict::kGone;
  FileIdentity identity;
  bool identity_known = false;  // false only when the file could not be looked at
  int error = 0;                // errno of kUnreadable
  bool still_written = false;   // with kGone: open for writing on this host (Windows)
  char argument[kMaxRequestBytes + 1] = {};
  size_t argument_length = 0;
  // The file as read: one byte more than a request may hold shows a file
  // that grew since it was looked at.
  char contents[kMaxRequestBytes + 1] = {};
  std::string_view argument_view() const { return std::string_view(argument, argument_length); }
};

// What opening a request file found, before its contents are read.
struct RequestOpening {
  RequestVerdict verdict = RequestVerdict::kGone;  // kRun: open, a regular file
  FileIdentity identity;
  bool identity_known = false;  // false only when the file could not be looked at
  int error = 0;                // errno of kUnreadable
  uint64_t links = 0;           // names of the open file
  // With kGone: a program on this host still has it open for writing
  // (Windows, where a request is opened sharing reading only); the
  // directory is looked through again soon.
  bool still_written = false;
};

// Opens `name` in the directory `dir` without following a symbolic link
// (a reparse point on Windows) and without waiting on a FIFO. Returns a
// regular file of at most `max_bytes`, or a file that is not open with the
// verdict that refuses it (kTooLong for a larger one).
BoardFile OpenRequestFile(const BoardDirectory& dir, const char* name, size_t max_bytes,
                          RequestOpening* opening);

// Judges a request's contents and takes the argument from its first line.
RequestVerdict ParseRequestText(const char* bytes, size_t length, Request* request);

// Opens `name` in the directory `dir` without following a symbolic link
// and without waiting on a FIFO, and reads it as a request. Anyone who can
// write a node's directory may ask for a run, so who wrote the file does not
// matter: the run is always the watcher's user's, and what it may do is
// decided by the configuration file the request names (config_check.h).
void ReadRequest(const BoardDirectory& dir, const char* name, Request* request);

// The words the watcher's line uses for a verdict other than kRun, after the
// file name: "is empty", "is a directory", ...
std::string_view RefusalText(RequestVerdict verdict);

}  // namespace caldex

#endif  // CALDEX_WATCHER_REQUEST_FILE_H_
