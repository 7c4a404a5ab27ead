#include "ibbs/msg_area.h"

#include <errno.h>

#include <cstring>

#include "common/decimal.h"
#include "common/directory_reader.h"
#include "common/slice.h"

namespace caldex {
namespace {

std::string_view NulEnded(const uint8_t* at, size_t field) {
  const void* nul = std::memchr(at, 0, field);
  const size_t length =
      nul == nullptr ? field : static_cast<size_t>(static_cast<const uint8_t*>(nul) - at);
  return std::string_view(reinterpret_cast<const char*>(at), length);
}

// The number of a message file's name, "N.MSG" or "N.msg"; false for any
// other name.
bool MessageNumberOf(std::string_view name, uint32_t* number, bool* lower) {
  if (name.size() < 5 || name.size() > 14) return false;
  const std::string_view extension = Slice(name, name.size() - 4);
  if (extension != ".MSG" && extension != ".msg") return false;
  if (!ParseDecimal<uint32_t>(Slice(name, 0, name.size() - 4), 1, UINT32_MAX, number)) return false;
  *lower = extension == ".msg";
  return true;
}

}  // namespace

MsgRead DecodeStoredMessage(const uint8_t* bytes, size_t size, StoredMessage* message) {
  if (size < kStoredHeaderSize) return MsgRead::kTruncated;
  message->from = NulEnded(bytes, 36);
  message->to = NulEnded(bytes + 36, 36);
  message->subject = NulEnded(bytes + 72, 72);
  message->text = NulEnded(bytes + kStoredHeaderSize, size - kStoredHeaderSize);
  return MsgRead::kOk;
}

std::string_view MsgReadReason(MsgRead read) {
  switch (read) {
    case MsgRead::kOk:
      return "read";
    case MsgRead::kTruncated:
      return "cut short";
    case MsgRead::kCorrupt:
      return "corrupt";
    case MsgRead::kTooLarge:
      return "over the size this program holds";
    case MsgRead::kUnreadable:
      return "cannot be read";
  }
  return "unreadable";
}

MsgArea::OpenResult MsgArea::Open(std::string_view directory) {
  path_.Clear();
  path_.Put(directory);
  if (path_.overflowed()) {
    errno = ENAMETOOLONG;
    return OpenResult::kFailed;
  }
  ResolvedPath resolved;
  directory_ = BoardFile::Open(directory, OpenMode::kDirectory, &resolved);
  if (!directory_.is_open()) {
    return LastOpenProblem() == OpenProblem::kMissing ? OpenResult::kMissing : OpenResult::kFailed;
  }
  return OpenResult::kOpened;
}

void MsgArea::Seek(uint32_t after) {
  count_ = 0;
  next_ = 0;
  highest_ = 0;
  // The directory is read from its start each time.
  ResolvedPath resolved;
  directory_ = BoardFile::Open(path_.view(), OpenMode::kDirectory, &resolved);
  if (!directory_.is_open()) return;
  DirectoryReader reader(directory_.handle());
  std::string_view name;
  while (reader.Next(&name)) {
    uint32_t number = 0;
    bool lower = false;
    if (!MessageNumberOf(name, &number, &lower)) continue;
    if (number > highest_) highest_ = number;
    if (number <= after) continue;
    // The lowest kMaxMsgPerRun numbers, kept in order by insertion.
    if (count_ == kMaxMsgPerRun && number >= numbers_[count_ - 1]) continue;
    size_t at = count_ < kMaxMsgPerRun ? count_ : kMaxMsgPerRun - 1;
    while (at > 0 && numbers_[at - 1] > number) {
      numbers_[at] = numbers_[at - 1];
      lower_[at] = lower_[at - 1];
      --at;
    }
    numbers_[at] = number;
    lower_[at] = lower;
    if (count_ < kMaxMsgPerRun) ++count_;
  }
}

MsgArea::Step MsgArea::Next(StoredMessage* message, MsgRead* problem) {
  if (next_ >= count_) return Step::kEnd;
  const uint32_t number = numbers_[next_];
  const bool lower = lower_[next_];
  ++next_;
  last_name_.Clear();
  last_name_.PutNumber(number).Put(lower ? ".msg" : ".MSG");
  *message = StoredMessage();
  message->number = number;
  FixedText<300> path;
  path.Put(path_.view());
  const char separator = path_.view().find('/') != std::string_view::npos ? '/' : '\\';
  if (!path_.empty() && path_.view().back() != '/' && path_.view().back() != '\\')
    path.PutChar(separator);
  path.Put(last_name_.view());
  ResolvedPath resolved;
  BoardFile file = BoardFile::Open(path.view(), OpenMode::kRead, &resolved);
  FileStatus status;
  if (!file.is_open() || !file.Status(&status) || status.kind != FileKind::kRegular) {
    *problem = MsgRead::kUnreadable;
    return Step::kSkipped;
  }
  if (status.size > sizeof(bytes_)) {
    *problem = MsgRead::kTooLarge;
    return Step::kSkipped;
  }
  const size_t got = file.ReadAt(bytes_, static_cast<size_t>(status.size), 0);
  *problem = DecodeStoredMessage(bytes_, got, message);
  message->number = number;
  return *problem == MsgRead::kOk ? Step::kMessage : Step::kSkipped;
}

}  // namespace caldex
