#include "watcher/request_scan.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace caldex {
namespace {

// "<name> <text> (<error>)<consequence>"
void SayRequest(const WatchedDirectory& dir, std::string_view name, std::string_view text,
                int error, std::string_view consequence) {
  LineBuilder line;
  line.AddPrintable(name).Add(" ").Add(text);
  if (error != 0) line.Add(" (").Add(strerror(error)).Add(")");
  line.Add(consequence);
  SayAbout(dir, line.view());
}

}  // namespace

bool RequestScanner::TryRunFile(size_t index, WatchedDirectory* dir, const char* name,
                                RequestMemory* memory, PendingRun* run) {
  ReadRequest(dir->fd, name, &request_);
  if (request_.verdict == RequestVerdict::kGone) return false;
  if (request_.identity_known && memory->Knows(request_.identity)) return false;
  if (request_.verdict != RequestVerdict::kRun) {
    // Said once, left as it is: the sysop may want to look at it, and the
    // next request written over it is a change that is looked at anew.
    // A file that could not even be looked at is said each time the
    // directory is looked through.
    if (request_.identity_known) memory->Remember(request_.identity);
    SayRequest(*dir, name, RefusalText(request_.verdict), request_.error, ", not run");
    return false;
  }
  CheckConfig(request_.argument_view(), &config_);
  if (config_.verdict != ConfigVerdict::kTrusted) {
    // Said once, like a refused request.
    memory->Remember(request_.identity);
    LineBuilder line;
    line.AddPrintable(name).Add(" names ").AddPrintable(request_.argument_view()).Add(": ");
    DescribeConfigRefusal(request_.argument_view(), config_, &line);
    line.Add(", not run");
    SayAbout(*dir, line.view());
    return false;
  }
  const bool already_taken = strcmp(name, kTakenRequestName) == 0;
  bool taken = already_taken;
  if (!already_taken) {
    if (renameat(dir->fd, name, dir->fd, kTakenRequestName) == 0) {
      taken = true;
    } else if (errno == ENOENT) {
      return false;  // another watcher of the same directory took it
    } else {
      // It runs once from where it is; remembered, it is not run again
      // until the batch file writes it anew.
      SayRequest(*dir, name, "cannot be moved aside", errno, ", runs once from where it is");
      memory->Remember(request_.identity);
    }
  }
  *run = PendingRun();
  run->kind = RequestKind::kRunFile;
  run->directory = index;
  strncpy(run->request_name, taken ? kTakenRequestName : name, sizeof(run->request_name) - 1);
  run->identity = request_.identity;
  memcpy(run->argument, request_.argument, request_.argument_length + 1);
  run->config = config_.identity;
  return true;
}

// Reads the directory's entries with getdents64 into a fixed buffer; the
// records are taken apart at their offsets (inode 0-7, offset 8-15, record
// length 16-17, type 18, name from 19). A request taken by a watcher that
// stopped comes first.
bool RequestScanner::NextRequest(size_t index, WatchedDirectory* dir, RequestMemory* memory,
                                 PendingRun* run) {
  if (TryRunFile(index, dir, kTakenRequestName, memory, run)) return true;
  if (lseek(dir->fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const long got = syscall(SYS_getdents64, dir->fd, entries_, sizeof(entries_));
    if (got <= 0) return false;
    size_t offset = 0;
    while (offset + 19 < static_cast<size_t>(got)) {
      const auto length =
          static_cast<size_t>(static_cast<unsigned char>(entries_[offset + 16]) |
                              static_cast<unsigned char>(entries_[offset + 17]) << 8);
      if (length < 20 || offset + length > static_cast<size_t>(got)) return false;
      const char* name = entries_ + offset + 19;
      const size_t name_length = strnlen(name, length - 19);
      if (IsRequestName(std::string_view(name, name_length)) &&
          TryRunFile(index, dir, name, memory, run)) {
        return true;
      }
      offset += length;
    }
  }
}

void RequestScanner::FinishRequest(const PendingRun& run, WatchedDirectory* dir,
                                   RequestMemory* memory) {
  struct stat info;
  if (fstatat(dir->fd, run.request_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!IdentityOf(info).SameAs(run.identity)) {
    // Written again during the run: a new request, looked at next.
    dir->needs_scan = true;
    return;
  }
  if (unlinkat(dir->fd, run.request_name, 0) != 0) {
    if (!memory->Knows(run.identity)) {
      SayRequest(*dir, run.request_name, "cannot be removed", errno, ", will not be run again");
    }
    memory->Remember(run.identity);
  }
}

}  // namespace caldex
