#include "watcher/request_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "common/ascii.h"
#include "common/file_ops.h"
#include "watcher/messages.h"

namespace caldex {
namespace {

constexpr char kEndOfFile = 26;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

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
  for (size_t i = 0; i < length; ++i) {
    if (bytes[i] == '\0') return RequestVerdict::kBinary;
  }
  size_t end = 0;
  while (end < length && bytes[end] != '\r' && bytes[end] != '\n' && bytes[end] != kEndOfFile) {
    ++end;
  }
  size_t start = 0;
  while (start < end && IsBlank(bytes[start])) ++start;
  while (end > start && IsBlank(bytes[end - 1])) --end;
  if (start == end) return RequestVerdict::kEmpty;
  for (size_t i = start; i < end; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return RequestVerdict::kBinary;
  }
  // end - start <= length <= kMaxRequestBytes, which the buffer holds with
  // room for the terminating NUL.
  for (size_t i = start; i < end; ++i) request->argument[request->argument_length++] = bytes[i];
  request->argument[request->argument_length] = '\0';
  return RequestVerdict::kRun;
}

int OpenRequestFile(int dir_fd, const char* name, size_t max_bytes, RequestOpening* opening) {
  *opening = RequestOpening();
  const int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | kOpenFlags);
  struct stat info;
  if (fd < 0) {
    const int open_error = errno;
    if (open_error == ENOENT) {
      opening->verdict = RequestVerdict::kGone;
      return -1;
    }
    if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      opening->identity = IdentityOf(info);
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
    return -1;
  }
  if (fstat(fd, &info) != 0) {
    opening->error = errno;
    opening->verdict = RequestVerdict::kUnreadable;
    close(fd);
    return -1;
  }
  opening->identity = IdentityOf(info);
  opening->identity_known = true;
  opening->links = info.st_nlink;
  if (S_ISDIR(info.st_mode)) {
    opening->verdict = RequestVerdict::kDirectory;
  } else if (S_ISFIFO(info.st_mode)) {
    opening->verdict = RequestVerdict::kFifo;
  } else if (!S_ISREG(info.st_mode)) {
    opening->verdict = RequestVerdict::kOtherKind;
  } else if (info.st_size > static_cast<off_t>(max_bytes)) {
    opening->verdict = RequestVerdict::kTooLong;
  } else {
    opening->verdict = RequestVerdict::kRun;
    return fd;
  }
  close(fd);
  return -1;
}

void ReadRequest(int dir_fd, const char* name, Request* request) {
  request->argument_length = 0;
  request->argument[0] = '\0';
  RequestOpening opening;
  const int fd = OpenRequestFile(dir_fd, name, kMaxRequestBytes, &opening);
  request->verdict = opening.verdict;
  request->identity = opening.identity;
  request->identity_known = opening.identity_known;
  request->error = opening.error;
  if (fd < 0) return;
  errno = 0;
  const size_t got = ReadAt(fd, request->contents, sizeof(request->contents), 0);
  if (got == 0 && errno != 0) {
    request->error = errno;
    request->verdict = RequestVerdict::kUnreadable;
  } else {
    request->verdict = ParseRequestText(request->contents, got, request);
  }
  close(fd);
}

std::string_view RefusalText(RequestVerdict verdict) {
  switch (verdict) {
    case RequestVerdict::kRun:
    case RequestVerdict::kGone:
      return "";
    case RequestVerdict::kSymbolicLink:
      return kIsSymbolicLink;
    case RequestVerdict::kDirectory:
      return kIsDirectory;
    case RequestVerdict::kFifo:
      return kIsFifo;
    case RequestVerdict::kOtherKind:
      return kIsNotRegular;
    case RequestVerdict::kUnreadable:
      return kCannotBeRead;
    case RequestVerdict::kEmpty:
      return kIsEmpty;
    case RequestVerdict::kTooLong:
      return kRunFileTooLong;
    case RequestVerdict::kBinary:
      return kHoldsBinary;
  }
  return "";
}

}  // namespace caldex
