/*
 * Finds out whether a request file may run and takes its argument from the first line. ReadRequest
 * leads the way: OpenRequestFile judges the file by its kind and size and hands it back open only
 * with kRun, then ParseRequestText judges the bytes and gives the final verdict. RefusalText turns
 * a refusing verdict into the words for the journal.
 */
#include "watcher/request_file.h"

#include <errno.h>

#include "common/ascii.h"
#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr char kEndOfFile = 26;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

// Only `name` is folded to upper case, so kRequestName itself must be in upper case to match.
bool IsRequestName(std::string_view name) {
  const std::string_view wanted = kRequestName;
  if (name.size() != wanted.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (AsciiUpper(name[i]) != wanted[i]) return false;
  }
  return true;
}

RequestVerdict ParseRequestText(const char* bytes, size_t length, Request* request) {
  request->argument_length = 0;
  request->argument[0] = '\0';
  if (length > kMaxRequestBytes) return RequestVerdict::kTooLong;
  // A NUL refuses the file wherever it stands, even after the first line; other control bytes
  // count only inside the argument.
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\0') return RequestVerdict::kBinary;
  }
  size_t end = 0;
  // CR, LF or byte 26 ends the argument, and what follows is ignored. Blanks go from both ends but
  // stay inside: "  A B \r\nC" gives "A B".
  while (end < length && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != kEndOfFile) {
    ++end;
  }
  size_t start = 0;
  while (start < end && IsBlank(bytes[start])) ++start;
  while (end > start && IsBlank(bytes[end - 1])) --end;
  if (start == end) return RequestVerdict::kEmpty;
  for (size_t i = start; i < end; ++i) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and be refused
    // as a control byte.
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return RequestVerdict::kBinary;
  }
  // end - start <= length <= kMaxRequestBytes, which the buffer holds with
  // room for the terminating NUL.
  for (size_t i = start; i < end; ++i) request->argument[request->argument_length++] = bytes[i];
  request->argument[request->argument_length] = '\0';
  return RequestVerdict::kRun;
}

BoardFile OpenRequestFile(const BoardDirectory& dir, const char* name, size_t max_bytes,
                          RequestOpening* opening) {
  *opening = RequestOpening();
  BoardFile file = dir.OpenName(name, NameOpen::kRead);
  FileStatus status;
  if (!file.is_open()) {
    // Kept here because NameStatus below may change errno.
    const int open_error = errno;
    // Neither case is a refusal: kGone has no refusal text, and still_written tells a busy file
    // from one that is not there.
    if (open_error == ENOENT || open_error == EBUSY) {
      opening->verdict = RequestVerdict::kGone;
      opening->still_written = open_error == EBUSY;
      return file;
    }
    // With no open file to ask, the identity comes from the name, so that a refused request can
    // still be told from another.
    if (dir.NameStatus(name, &status)) {
      opening->identity = status.identity;
      opening->identity_known = true;
    }
    if (open_error == ELOOP) {
      opening->verdict = RequestVerdict::kSymbolicLink;
    } else if (open_error == ENXIO && opening->identity_known) {
      opening->verdict = RequestVerdict::kOtherKind;  // a socket
    } else {
      opening->verdict = RequestVerdict::kUnreadable;
      opening->error = open_error;
    }
    return file;
  }
  if (!file.Status(&status)) {
    opening->error = errno;
    opening->verdict = RequestVerdict::kUnreadable;
    file.Close();
    return file;
  }
  opening->identity = status.identity;
  opening->identity_known = true;
  opening->links = status.links;
  switch (status.kind) {
    case FileKind::kRegular:
      // A file of exactly max_bytes still passes.
      opening->verdict = status.size > max_bytes ? RequestVerdict::kTooLong : RequestVerdict::kRun;
      break;
    case FileKind::kDirectory:
      opening->verdict = RequestVerdict::kDirectory;
      break;
    case FileKind::kFifo:
      opening->verdict = RequestVerdict::kFifo;
      break;
    case FileKind::kLink:
    case FileKind::kOther:
      opening->verdict = RequestVerdict::kOtherKind;
      break;
  }
  // An open file therefore means kRun to the caller, and a refused one is never read.
  if (opening->verdict != RequestVerdict::kRun) file.Close();
  return file;
}

void ReadRequest(const BoardDirectory& dir, const char* name, Request* request) {
  request->argument_length = 0;
  request->argument[0] = '\0';
  RequestOpening opening;
  const BoardFile file = OpenRequestFile(dir, name, kMaxRequestBytes, &opening);
  request->verdict = opening.verdict;
  request->identity = opening.identity;
  request->identity_known = opening.identity_known;
  request->error = opening.error;
  request->still_written = opening.still_written;
  if (!file.is_open()) return;
  // ReadAt returns only a count, so errno is cleared first: 0 bytes with errno set is a failed
  // read, 0 bytes without it an empty file, which ParseRequestText calls kEmpty.
  errno = 0;
  const size_t got = file.ReadAt(request->contents, sizeof(request->contents), 0);
  if (got == 0 && errno != 0) {
    request->error = errno;
    request->verdict = RequestVerdict::kUnreadable;
  } else {
    request->verdict = ParseRequestText(request->contents, got, request);
  }
}

std::string_view RefusalText(RequestVerdict verdict) {
  switch (verdict) {
    case RequestVerdict::kRun:
    case RequestVerdict::kGone:
      return "";
    case RequestVerdict::kSymbolicLink:
      return kIsSymbolicLink.text;
    case RequestVerdict::kDirectory:
      return kIsDirectory.text;
    case RequestVerdict::kFifo:
      return kIsFifo.text;
    case RequestVerdict::kOtherKind:
      return kIsNotRegular.text;
    case RequestVerdict::kUnreadable:
      return kCannotBeRead.text;
    case RequestVerdict::kEmpty:
      return kIsEmpty.text;
    case RequestVerdict::kTooLong:
      return kRunFileTooLong.text;
    case RequestVerdict::kBinary:
      return kHoldsBinary.text;
  }
  return "";
}

}  // namespace caldex
