#include "ibbs/ibbs.h"

#include <errno.h>
#include <string.h>
#include <time.h>

#include "common/ascii.h"
#include "common/board_file.h"
#include "common/bounded_text.h"
#include "common/caller_text.h"
#include "common/console.h"
#include "common/decimal.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "common/local_clock.h"
#include "common/program_info.h"
#include "common/slice.h"
#include "ibbs/echomail_packet.h"
#include "ibbs/jam_base.h"
#include "ibbs/messages.h"
#include "ibbs/msg_area.h"
#include "ibbs/squish_base.h"
#include "list/caller_listing.h"
#include "list/network_bulletin.h"
#include "list/network_call.h"

namespace caldex {
namespace {

constexpr std::string_view kUsage =
    "Usage: caldex-ibbs send SETTINGS\n"
    "       caldex-ibbs show SETTINGS\n"
    "The board on an InterBBS last-callers network of FidoNet-technology boards.\n"
    "\n"
    "  send  posts the newest caller of C:\\TRIBBS\\MWORK\\CALDEX.DAT as one echomail\n"
    "        message, in a packet written into the tosser's inbound directory\n"
    "  show  reads the network's calls from the message base into the network\n"
    "        list and its two bulletins, \"InterBBS Last Callers\"\n"
    "\n"
    "SETTINGS is the file of the board's settings.\n"
    "Exit status: 0 when the job was done or there was nothing to do, 1 when a\n"
    "file failed, 2 for a bad command line.\n"
#ifdef _WIN32
    // The zip holds the manual as text beside the program.
    "See caldex-ibbs.txt, the manual beside caldex-ibbs.exe.\n";
#else
    "See caldex-ibbs(1).\n";
#endif

// The large objects of a run, at namespace scope: initialized before main
// without a guard, where a function's static would need one.
IbbsSettings loaded_settings;
JamBase jam_base;
MsgArea msg_area;
SquishBase squish_base;

constexpr int64_t kMinutesOfADay = 1440;

constexpr bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A line on standard error, "caldex-ibbs: " first.
void Say(LineTemplate line, std::initializer_list<LinePart> parts = {}) {
  Warn(kIbbsProgram, line, parts);
}

// The reason a file could not be used, as a line says it.
std::string_view ReasonOf(WholeRead read) {
  if (read == WholeRead::kTooLarge) return kTooLargeToRead;
  return strerror(errno);
}

// A file inside a directory given by its DOS or host path.
FixedText<300> PathIn(std::string_view directory, std::string_view name) {
  FixedText<300> path;
  path.Put(directory);
  const char separator = directory.find('/') != std::string_view::npos ? '/' : '\\';
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\')
    path.PutChar(separator);
  path.Put(name);
  return path;
}

// Writes one of the program's own files whole: a temporary file renamed
// into place, never a rewrite in place.
bool WriteOwnFile(std::string_view path, const void* data, size_t length) {
  BoardEntry place;
  ResolvedPath resolved;
  if (!LocateBoardFile(path, &place, &resolved)) return false;
  return ReplaceFileContents(place, static_cast<const uint8_t*>(data), length,
                             ReplacedFileAttributes(), Locking::kWithoutLock,
                             InPlaceRewrite::kRefused,
                             TempNaming::kOwnProcess) == ReplaceResult::kReplaced;
}

bool LoadSettings(std::string_view path, IbbsSettings* settings) {
  static uint8_t text[kMaxSettingsFileSize];
  size_t size = 0;
  const WholeRead read = ReadWholeFile(path, text, sizeof(text), &size);
  if (read != WholeRead::kRead) {
    Say(kIbbsCannotRead, {path, ReasonOf(read)});
    return false;
  }
  SettingsProblem problem;
  if (!ParseIbbsSettings(std::string_view(reinterpret_cast<const char*>(text), size), settings,
                         &problem)) {
    Say(kSettingsProblem, {path, problem.line, problem.reason});
    return false;
  }
  return true;
}

// Says which of the named settings are missing; true when none is.
bool Require(std::string_view settings_path,
             std::initializer_list<std::pair<std::string_view, bool>> needed) {
  bool all = true;
  for (const auto& [name, present] : needed) {
    if (!present) {
      Say(kNotSet, {name, settings_path});
      all = false;
    }
  }
  return all;
}

// The caller's name and security level from lines 2 and 4 of the door file.
bool ReadDoorCaller(std::string_view path, EntryText* name, int32_t* security) {
  uint8_t bytes[4096];
  size_t size = 0;
  const WholeRead read = ReadWholeFile(path, bytes, sizeof(bytes), &size);
  if (read != WholeRead::kRead && read != WholeRead::kTooLarge) {
    Say(kIbbsCannotRead, {path, ReasonOf(read)});
    return false;
  }
  if (read == WholeRead::kTooLarge) size = sizeof(bytes);
  std::string_view text(reinterpret_cast<const char*>(bytes), size);
  std::string_view lines[4];
  for (auto& line : lines) {
    const size_t end = text.find('\n');
    line = Slice(text, 0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    text = end == std::string_view::npos ? std::string_view() : Slice(text, end + 1);
  }
  name->Assign(lines[1]);
  *name = WithoutControlBytes(*name);
  // Read as caldex reads the door file, so that both take the same level.
  *security = Low16Signed(ParseInteger(lines[3]));
  return true;
}

// What the gates before a send decided.
enum class SendGate {
  kOpen,
  kClosed,  // the call stays on the board, and the line said why
  kFailed,  // the door file could not be read
};

// Whether the newest listed call, of the caller `name`, may leave the
// board: the caller is not excluded and, with a security range set, is the
// door file's caller, of a level within the range.
SendGate SendingAllowed(const IbbsSettings& settings, const EntryText& name) {
  if (IsExcludedName(settings, name.view())) {
    Say(kExcluded, {name.view()});
    return SendGate::kClosed;
  }
  if (!settings.security_set) return SendGate::kOpen;
  EntryText door_name;
  int32_t security = 0;
  if (!ReadDoorCaller(settings.door_file.view(), &door_name, &security)) return SendGate::kFailed;
  if (!SameIgnoringAsciiCase(door_name.view(), name.view())) {
    Say(kDoorFileOf, {settings.door_file.view(), name.view()});
    return SendGate::kClosed;
  }
  if (security < settings.lowest_security || security > settings.highest_security) {
    Say(kOutsideSecurity, {name.view()});
    return SendGate::kClosed;
  }
  return SendGate::kOpen;
}

// The newest listed call as the network carries it.
NetworkCall CallOfNewest(const IbbsSettings& settings, const Listing& listing,
                         const CallerEntry& newest, const EntryText& name) {
  // The call's date is the list's: the run that listed the caller wrote it.
  const LocalInstant listed = LocalInstantOf(listing.modified);
  NetworkCall call;
  call.caller.Assign(name.view());
  call.board.Assign(settings.board_name.view());
  FixedText<8> date;
  date.PutNumber(static_cast<uint64_t>(listed.month), 2).PutChar('/');
  date.PutNumber(static_cast<uint64_t>(listed.day), 2).PutChar('/');
  date.PutNumber(static_cast<uint64_t>(listed.year % 100), 2);
  call.date.Assign(date.view());
  // The logon time as the list holds it, "HH:MM"; the list's own time when
  // it holds none.
  const std::string_view logon = newest.logon.view();
  int hour = listed.hour;
  int minute = listed.minute;
  if (logon.size() == 5 && logon[2] == ':' && IsDigit(logon[0]) && IsDigit(logon[1]) &&
      IsDigit(logon[3]) && IsDigit(logon[4])) {
    const int h = (logon[0] - '0') * 10 + (logon[1] - '0');
    const int m = (logon[3] - '0') * 10 + (logon[4] - '0');
    if (h < 24 && m < 60) {
      hour = h;
      minute = m;
    }
  }
  call.time = TwelveHourTime(hour, minute);
  call.location.Assign(ShownCallerText(newest.city).view());
  call.system.Assign(settings.system_name.empty() ? settings.board_name.view()
                                                  : settings.system_name.view());
  call.address.Assign(settings.board_address.view());
  return call;
}

// Puts the packet into the inbound under the first free name from `number`
// on (eight hexadecimal digits and ".pkt"), never over another file; the
// exit status.
int DropPacket(const IbbsSettings& settings, const uint8_t* packet, size_t size, uint32_t number,
               const EntryText& caller) {
  for (unsigned attempt = 0; attempt < 64; ++attempt, ++number) {
    static constexpr char kHex[] = "0123456789abcdef";
    FixedText<12> name_text;
    for (int shift = 28; shift >= 0; shift -= 4) name_text.PutChar(kHex[(number >> shift) & 15]);
    name_text.Put(".pkt");
    const FixedText<300> path = PathIn(settings.inbound.view(), name_text.view());
    BoardEntry place;
    ResolvedPath resolved;
    if (!LocateBoardFile(path.view(), &place, &resolved)) {
      Say(kIbbsCannotWrite, {path.view(), strerror(errno)});
      return 1;
    }
    switch (CreateNewFileContents(place, packet, size)) {
      case CreateNewResult::kCreated:
        Say(kSent, {caller.view(), settings.area.view(), path.view()});
        return 0;
      case CreateNewResult::kExists:
        continue;
      case CreateNewResult::kFailed:
        Say(kIbbsCannotWrite, {path.view(), strerror(errno)});
        return 1;
    }
  }
  Say(kNoFreeName, {settings.inbound.view()});
  return 1;
}

int Send(std::string_view settings_path) {
  IbbsSettings& settings = loaded_settings;
  if (!LoadSettings(settings_path, &settings)) return 1;
  if (!settings.sending) {
    Say(kSendingOff, {settings_path});
    return 0;
  }
  if (!Require(settings_path,
               {{"board_name", !settings.board_name.empty()},
                {"board_address", !settings.board_address.empty()},
                {"ftn_address", settings.address_set},
                {"uplink", settings.uplink_set},
                {"inbound", !settings.inbound.empty()},
                {"door_file", !settings.security_set || !settings.door_file.empty()}})) {
    return 1;
  }
  static Listing listing;
  switch (ReadListing(&listing)) {
    case ListingRead::kRead:
      break;
    case ListingRead::kUnmappedDrive:
      Warn(kIbbsProgram, UnmappedDriveLine(listing.unmapped_drive).view());
      return 1;
    case ListingRead::kNoDirectory:
    case ListingRead::kNotAFile:
    case ListingRead::kFailed:
      Say(kIbbsCannotRead, {kCallerListFile, strerror(errno)});
      return 1;
  }
  if (listing.list.count == 0) {
    Say(kListEmpty);
    return 0;
  }
  const CallerEntry& newest = NewestFirst(listing, 0);
  const EntryText name = ShownCallerText(newest.name);
  switch (SendingAllowed(settings, name)) {
    case SendGate::kOpen:
      break;
    case SendGate::kClosed:
      return 0;
    case SendGate::kFailed:
      return 1;
  }

  static char body[2048];
  BoundedText body_text(body, sizeof(body));
  PutNetworkCallBody(CallOfNewest(settings, listing, newest, name), &body_text);
  EchomailMessage message;
  message.origin = settings.address;
  message.destination = settings.uplink;
  message.password = settings.password.view();
  message.area = settings.area.view();
  message.from_name = kNetworkFromName;
  message.to_name = kNetworkToName;
  message.subject = kNetworkSubject;
  message.written = LocalInstantOf(time(nullptr));
  message.body = body_text.view();
  message.origin_text =
      settings.origin.empty() ? settings.board_name.view() : settings.origin.view();
  // The MSGID's serial number is the time the call was listed (the list's
  // modification time): one number for each listed call, so that the same
  // call sent twice is one message to every tosser's duplicate check. The
  // packet is named by the number too; a name taken tries the next one.
  message.serial = static_cast<uint32_t>(listing.modified);

  static uint8_t packet[kMaxPacketSize];
  const size_t size = BuildEchomailPacket(message, packet, sizeof(packet));
  if (size == 0) {
    Say(kDoesNotFitPacket);
    return 1;
  }
  return DropPacket(settings, packet, size, message.serial, name);
}

// What the reading of the base found, for the summary line.
struct ShowCount {
  uint64_t read = 0;
  uint64_t added = 0;
};

// One message of the base: a call when it is one, with a line for one
// that is malformed or in the future.
void TakeMessage(std::string_view file, uint32_t number, std::string_view text, int64_t latest,
                 size_t keep, NetworkList* list, ShowCount* count) {
  NetworkCall call;
  const CallParse parsed = ParseNetworkCallBody(text, &call);
  if (parsed != CallParse::kCall) {
    Say(kMessageSkipped, {file, number, CallParseReason(parsed)});
    return;
  }
  if (MinutesOfCall(call) > latest) {
    Say(kMessageSkipped, {file, number, kInTheFuture});
    return;
  }
  if (AddNetworkCall(list, call, keep) == Holding::kAdded) ++count->added;
}

bool IsNetworkSender(std::string_view from) {
  return SameIgnoringAsciiCase(from, kNetworkFromName);
}

// True when the base opened; else says why not, and `succeeded` is what the
// read comes to: a base not there yet is nothing to read, not a failure.
bool BaseOpened(BaseOpenResult result, const IbbsSettings& settings, const FixedText<270>& file,
                bool* succeeded) {
  *succeeded = false;
  switch (result) {
    case BaseOpenResult::kOpened:
      return true;
    case BaseOpenResult::kMissing:
      Say(kNoBase, {settings.message_base.view()});
      *succeeded = true;
      return false;
    case BaseOpenResult::kFailed:
      Say(kIbbsCannotRead, {file.view(), strerror(errno)});
      return false;
    case BaseOpenResult::kBadHeader:
      Say(kNotAJamBase, {file.view()});
      return false;
  }
  return false;
}

// Reads the JAM base's messages after the list's pointer; false when the
// base could not be read at all (the line said).
bool ReadJam(const IbbsSettings& settings, int64_t latest, NetworkList* list, ShowCount* count) {
  JamBase& base = jam_base;
  FixedText<270> file;
  bool succeeded = false;
  if (!BaseOpened(base.Open(settings.message_base.view(), &file), settings, file, &succeeded)) {
    return succeeded;
  }
  FixedText<270> header_file;
  header_file.Put(settings.message_base.view()).Put(".JHR");
  const JamBaseHeader& header = base.header();
  // The pointer holds while the message it names is still where it was:
  // its index record holds the header offset kept with it. A base packed,
  // renumbered or made anew is read from its start, and the calls already
  // held are not taken twice.
  uint64_t start = 0;
  uint32_t offset = 0;
  if (list->base_format == 0 && list->last_read >= header.base_number &&
      base.HeaderOffsetAt(list->last_read - header.base_number, &offset) &&
      offset == list->base_identity) {
    start = static_cast<uint64_t>(list->last_read - header.base_number) + 1;
  }
  base.Seek(start);
  if (start == 0) list->last_read = 0;
  list->base_format = 0;
  JamMessageHeader message;
  uint32_t number = 0;
  JamRead problem = JamRead::kOk;
  for (;;) {
    const JamBase::Step step = base.Next(&message, &number, &problem);
    if (step == JamBase::Step::kEnd) break;
    list->last_read = number;
    list->base_identity = base.last_offset();
    if (step == JamBase::Step::kSkipped) {
      Say(kMessageSkipped, {header_file.view(), number, JamReadReason(problem)});
      continue;
    }
    ++count->read;
    if (!IsNetworkSender(message.from)) continue;
    std::string_view text;
    const JamRead text_read = base.ReadText(message, &text);
    if (text_read != JamRead::kOk) {
      FixedText<270> text_file;
      text_file.Put(settings.message_base.view()).Put(".JDT");
      Say(kMessageSkipped, {text_file.view(), number, JamReadReason(text_read)});
      continue;
    }
    TakeMessage(header_file.view(), number, text, latest, settings.keep, list, count);
  }
  return true;
}

// Reads the Squish base's messages after the list's pointer: the unique
// number of the last message read and its index record.
bool ReadSquish(const IbbsSettings& settings, int64_t latest, NetworkList* list, ShowCount* count) {
  SquishBase& base = squish_base;
  FixedText<270> file;
  bool succeeded = false;
  if (!BaseOpened(base.Open(settings.message_base.view(), &file), settings, file, &succeeded)) {
    return succeeded;
  }
  FixedText<270> data_file;
  data_file.Put(settings.message_base.view()).Put(".SQD");
  uint64_t start = 0;
  uint32_t number = 0;
  if (list->base_format == 2 && base.NumberAt(list->base_identity, &number) &&
      number == list->last_read) {
    start = static_cast<uint64_t>(list->base_identity) + 1;
  }
  base.Seek(start);
  if (start == 0) list->last_read = 0;
  list->base_format = 2;
  SquishMessage message;
  JamRead problem = JamRead::kOk;
  for (;;) {
    const SquishBase::Step step = base.Next(&message, &problem);
    if (step == SquishBase::Step::kEnd) break;
    list->last_read = message.number;
    list->base_identity = static_cast<uint32_t>(base.last_position());
    if (step == SquishBase::Step::kSkipped) {
      Say(kMessageSkipped, {data_file.view(), message.number, JamReadReason(problem)});
      continue;
    }
    ++count->read;
    if (!IsNetworkSender(message.from)) continue;
    std::string_view text;
    const JamRead text_read = base.ReadText(message, &text);
    if (text_read != JamRead::kOk) {
      Say(kMessageSkipped, {data_file.view(), message.number, JamReadReason(text_read)});
      continue;
    }
    TakeMessage(data_file.view(), message.number, text, latest, settings.keep, list, count);
  }
  return true;
}

bool ReadMsgArea(const IbbsSettings& settings, int64_t latest, NetworkList* list,
                 ShowCount* count) {
  MsgArea& area = msg_area;
  const std::string_view directory = settings.message_base.view();
  switch (area.Open(directory)) {
    case MsgArea::OpenResult::kOpened:
      break;
    case MsgArea::OpenResult::kMissing:
      Say(kNoBase, {directory});
      return true;
    case MsgArea::OpenResult::kFailed:
      Say(kIbbsCannotRead, {directory, strerror(errno)});
      return false;
  }
  // A pointer past every message there (an area renumbered) starts over;
  // the calls already held are not taken twice.
  uint32_t after = list->base_format == 1 ? list->last_read : 0;
  area.Seek(after);
  if (area.highest() < after) {
    after = 0;
    area.Seek(after);
  }
  list->base_format = 1;
  list->base_identity = 0;
  list->last_read = after;
  StoredMessage message;
  MsgRead problem = MsgRead::kOk;
  for (;;) {
    const MsgArea::Step step = area.Next(&message, &problem);
    if (step == MsgArea::Step::kEnd) break;
    list->last_read = message.number;
    const FixedText<300> file = PathIn(directory, area.name_of_last());
    if (step == MsgArea::Step::kSkipped) {
      Say(kMessageSkipped, {file.view(), message.number, MsgReadReason(problem)});
      continue;
    }
    ++count->read;
    if (!IsNetworkSender(message.from)) continue;
    TakeMessage(file.view(), message.number, message.text, latest, settings.keep, list, count);
  }
  return true;
}

int Show(std::string_view settings_path) {
  IbbsSettings& settings = loaded_settings;
  if (!LoadSettings(settings_path, &settings)) return 1;
  if (!Require(settings_path, {{"message_base", !settings.message_base.empty()},
                               {"network_list", !settings.network_list.empty()}})) {
    return 1;
  }
  static NetworkList list;
  if (!LoadNetworkList(settings.network_list.view(), &list)) return 1;
  // A call more than a day ahead of this board's clock is in the future on
  // any board's: the zones of the network lie within a day of each other.
  const LocalInstant now = LocalInstantOf(time(nullptr));
  const int64_t latest =
      MinutesOfLocalTime(now.year, now.month, now.day, now.hour, now.minute) + kMinutesOfADay;
  ShowCount count;
  bool read = false;
  switch (settings.base_format) {
    case MessageBaseFormat::kJam:
      read = ReadJam(settings, latest, &list, &count);
      break;
    case MessageBaseFormat::kMsg:
      read = ReadMsgArea(settings, latest, &list, &count);
      break;
    case MessageBaseFormat::kSquish:
      read = ReadSquish(settings, latest, &list, &count);
      break;
  }
  if (!read) return 1;
  // A list of more calls than kept loses its oldest.
  while (list.count > settings.keep) {
    for (size_t i = 1; i < list.count; ++i) list.calls[i - 1] = list.calls[i];
    --list.count;
  }
  static uint8_t encoded[kMaxNetworkListSize];
  const size_t size = EncodeNetworkList(list, encoded);
  if (!WriteOwnFile(settings.network_list.view(), encoded, size)) {
    Say(kIbbsCannotWrite, {settings.network_list.view(), strerror(errno)});
    return 1;
  }
  static char bulletin[kNetworkBulletinCapacity];
  int status = 0;
  const auto write_bulletin = [&](const SettingPath& path, size_t length) {
    if (path.empty()) return;
    if (!WriteOwnFile(path.view(), bulletin, length)) {
      Say(kIbbsCannotWrite, {path.view(), strerror(errno)});
      status = 1;
    }
  };
  write_bulletin(settings.plain_bulletin,
                 RenderPlainNetworkBulletin(list, bulletin, sizeof(bulletin)));
  write_bulletin(settings.ansi_bulletin,
                 RenderAnsiNetworkBulletin(list, bulletin, sizeof(bulletin)));
  Say(kShowCount, {count.read, count.added});
  return status;
}

}  // namespace

WholeRead ReadWholeFile(std::string_view path, uint8_t* buffer, size_t capacity, size_t* size) {
  ResolvedPath resolved;
  BoardFile file = BoardFile::Open(path, OpenMode::kRead, &resolved);
  if (!file.is_open()) {
    return LastOpenProblem() == OpenProblem::kMissing ? WholeRead::kMissing : WholeRead::kFailed;
  }
  FileStatus status;
  if (!file.Status(&status)) return WholeRead::kFailed;
  if (status.kind != FileKind::kRegular) {
    errno = status.kind == FileKind::kDirectory ? EISDIR : EINVAL;
    return WholeRead::kFailed;
  }
  // A file longer than the buffer is read as far as it goes and said so.
  const size_t got = file.ReadAt(buffer, capacity, 0);
  *size = got;
  if (status.size > capacity) return WholeRead::kTooLarge;
  return WholeRead::kRead;
}

bool LoadNetworkList(std::string_view path, NetworkList* list) {
  static uint8_t bytes[kMaxNetworkListSize];
  size_t size = 0;
  const WholeRead read = ReadWholeFile(path, bytes, sizeof(bytes), &size);
  if (read == WholeRead::kMissing) {
    *list = NetworkList();
    return true;
  }
  if (read == WholeRead::kFailed) {
    Say(kIbbsCannotRead, {path, strerror(errno)});
    return false;
  }
  if (read == WholeRead::kTooLarge ||
      DecodeNetworkList(bytes, size, list) != NetworkListDecode::kRead) {
    Say(kNotANetworkList, {path});
    return false;
  }
  return true;
}

int RunIbbs(int argc, char** argv) {
  OpenClosedStandardDescriptors();
  AnswerHelpOrVersion(argc, argv, kIbbsProgram, kUsage);
  if (argc < 2) {
    Say(kNeedsSettings);
    return 2;
  }
  const std::string_view command = argv[1];
  if (command != "send" && command != "show") {
    Say(kUnknownCommand, {command});
    return 2;
  }
  if (argc != 3 || argv[2][0] == '\0') {
    Say(kNeedsSettings);
    return 2;
  }
  return command == "send" ? Send(argv[2]) : Show(argv[2]);
}

}  // namespace caldex
