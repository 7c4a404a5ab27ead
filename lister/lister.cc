#include "lister/lister.h"

#include <errno.h>
#include <getopt.h>
#include <stdlib.h>
#include <string.h>

#include "common/board_file.h"
#include "common/bounded_text.h"
#include "common/console.h"
#include "common/diagnostics.h"
#include "common/dos_path.h"
#include "common/local_clock.h"
#include "common/program_info.h"
#include "common/slice.h"
#include "list/bulletin.h"
#include "list/caller_entry.h"
#include "list/caller_listing.h"
#include "lister/csv_listing.h"
#include "lister/html_listing.h"
#include "lister/json_listing.h"
#include "lister/messages.h"
#include "lister/network_listing.h"
#include "lister/output_file.h"
#include "lister/text_listing.h"

namespace caldex {
namespace {

constexpr std::string_view kUsage =
    "Usage: caldex-list [--format FORMAT] [--output FILE] [--title NAME] [--network FILE]\n"
    "Shows the board's list of the last callers, C:\\TRIBBS\\MWORK\\CALDEX.DAT\n"
    "(through CALDEX_DRIVE_C), newest first. It only reads: nothing on the board\n"
    "is written.\n"
    "\n"
    "  -f, --format FORMAT  text   an aligned table (the default on a terminal)\n"
    "                       json   one JSON object (the default otherwise)\n"
    "                       csv    RFC 4180, with a header row\n"
    "                       html   a self-contained web page showing the ANSI bulletin\n"
    "                       ansi   the ANSI bulletin exactly as caldex writes it\n"
    "  -o, --output FILE    write FILE through a temporary file renamed into place\n"
    "  -t, --title NAME     the board's name on the web page\n"
    "  -n, --network FILE   the network's callers instead: the network list of\n"
    "                       caldex-ibbs (its network_list setting)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the output was written, 1 when the list could not be read\n"
    "or the output not written, 2 for a bad command line.\n"
#ifdef _WIN32
    // The zip holds the manual as text beside the program.
    "See caldex-list.txt, the manual beside caldex-list.exe.\n";
#else
    "See caldex-list(1).\n";
#endif

struct Format {
  std::string_view name;
  ListFormat format;
};
constexpr Format kFormats[] = {
    {"text", ListFormat::kText}, {"json", ListFormat::kJson}, {"csv", ListFormat::kCsv},
    {"html", ListFormat::kHtml}, {"ansi", ListFormat::kAnsi},
};

bool ParseFormat(std::string_view name, ListFormat* format) {
  for (const Format& known : kFormats) {
    if (known.name == name) {
      *format = known.format;
      return true;
    }
  }
  return false;
}

// Printable UTF-8: well-formed sequences of at most four bytes, without the
// control characters (C0, DEL and C1), which have no place in a page.
bool IsPrintableUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
    constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
      return false;
    }
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) return false;
    i += length;
  }
  return true;
}

// Writes the finished output to the file or standard output; the exit code.
int PutOut(const ListerOptions& options, const BoundedText& out) {
  if (out.overflowed()) {
    Warn(kListerProgram, kDoesNotFit);
    return 1;
  }
  if (options.output_path != nullptr) {
    if (!WriteOutputFile(options.output_path, out.view().data(), out.size())) {
      Warn(kListerProgram, kCannotWrite, {options.output_path, strerror(errno)});
      return 1;
    }
  } else if (!WriteStandardOutput(out.view().data(), out.size())) {
    Warn(kListerProgram, kCannotWrite, {kStandardOutput, strerror(errno)});
    return 1;
  }
  return 0;
}

// --help or --version on standard output; the exit code.
int ShowHelpOrVersion(const ListerOptions& options) {
  const ProgramQuestion question =
      options.help ? ProgramQuestion::kHelp : ProgramQuestion::kVersion;
  if (!WriteProgramAnswer(question, kListerProgram, kUsage)) {
    Warn(kListerProgram, kCannotWrite, {kStandardOutput, strerror(errno)});
    return 1;
  }
  return 0;
}

// Reads the board's list, with a line for what kept it from being read,
// and one for each fault of a list that was read: the lock that stayed
// taken, stray bytes, more records than are listed. False when it could
// not be read.
bool ReadBoardListing(Listing* listing) {
  switch (ReadListing(listing)) {
    case ListingRead::kRead:
      break;
    case ListingRead::kUnmappedDrive:
      Warn(kListerProgram, UnmappedDriveLine(listing->unmapped_drive).view());
      return false;
    case ListingRead::kNoDirectory:
      Warn(kListerProgram, kNoListDirectory, {kCallerListDirectory, listing->directory.view()});
      return false;
    case ListingRead::kNotAFile:
      Warn(kListerProgram, kNotARegularFile, {kCallerListFile});
      return false;
    case ListingRead::kFailed:
      Warn(kListerProgram, kCannotRead, {kCallerListFile, strerror(errno)});
      return false;
  }
  if (listing->lock_timed_out) Warn(kListerProgram, kStayedLocked);
  if (listing->stray_bytes != 0) Warn(kListerProgram, kDamaged, {listing->stray_bytes});
  if (listing->records > kMaxCallers) {
    Warn(kListerProgram, kTooManyRecords, {listing->records, kMaxCallers});
  }
  return true;
}

// The board's list in the format asked for.
void WriteBoardListing(const Listing& listing, const ListerOptions& options, BoundedText* out) {
  static char bulletin[kAnsiBufferSize];
  switch (options.format) {
    case ListFormat::kText:
      // A Windows console shows its own code page, whatever the locale says.
      WriteTextListing(
          listing,
          ConsoleEncoding(ConsoleOutputCodePage(),
                          TerminalEncoding(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG"))),
          out);
      break;
    case ListFormat::kJson:
      WriteJsonListing(listing, out);
      break;
    case ListFormat::kCsv:
      WriteCsvListing(listing, out);
      break;
    case ListFormat::kHtml: {
      PageHeading heading;
      heading.title = options.title;
      if (listing.found) heading.changed = LocalInstantOf(listing.modified);
      if (const char* tz = SetAsideTz()) Warn(kListerProgram, kTzSetAside, {tz});
      WriteHtmlListing(
          listing,
          std::string_view(bulletin, RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin))),
          heading, out);
      break;
    }
    case ListFormat::kAnsi:
      out->Put(
          std::string_view(bulletin, RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin))));
      break;
  }
}

// The board's own list, read-only.
int ListBoard(const ListerOptions& options) {
  static Listing listing;
  if (!ReadBoardListing(&listing)) return 1;
  static char output[kListingOutputCapacity];
  BoundedText out(output, sizeof(output));
  WriteBoardListing(listing, options, &out);
  return PutOut(options, out);
}

// --network: caldex-ibbs's network list, read-only; a missing file is an
// empty list.
int ListNetwork(const ListerOptions& options) {
  static NetworkListing listing;
  static uint8_t bytes[kMaxNetworkListSize + 1];
  ResolvedPath resolved;
  BoardFile file = BoardFile::Open(options.network_path, OpenMode::kRead, &resolved);
  size_t size = 0;
  if (file.is_open()) {
    FileStatus status;
    if (!file.Status(&status) || status.kind != FileKind::kRegular) {
      Warn(kListerProgram, kNotARegularFile, {options.network_path});
      return 1;
    }
    size = file.ReadAt(bytes, sizeof(bytes), 0);
    if (size > kMaxNetworkListSize ||
        DecodeNetworkList(bytes, size, &listing.list) != NetworkListDecode::kRead) {
      Warn(kListerProgram, kNotANetworkListFile, {options.network_path});
      return 1;
    }
    listing.found = true;
    listing.modified = status.identity.mtime_seconds;
  } else if (LastOpenProblem() != OpenProblem::kMissing) {
    Warn(kListerProgram, kCannotRead, {options.network_path, strerror(errno)});
    return 1;
  }
  static char output[kListingOutputCapacity];
  BoundedText out(output, sizeof(output));
  switch (options.format) {
    case ListFormat::kText:
      WriteNetworkText(
          listing, TerminalEncoding(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")), &out);
      break;
    case ListFormat::kJson:
      WriteNetworkJson(listing, &out);
      break;
    case ListFormat::kCsv:
      WriteNetworkCsv(listing, &out);
      break;
    case ListFormat::kHtml: {
      PageHeading heading;
      heading.title = options.title;
      if (listing.found) heading.changed = LocalInstantOf(listing.modified);
      WriteNetworkHtml(listing, heading, &out);
      break;
    }
    case ListFormat::kAnsi:
      WriteNetworkAnsi(listing, &out);
      break;
  }
  return PutOut(options, out);
}

}  // namespace

ParseResult ParseListerOptions(int argc, char** argv, ListerOptions* options, LineTemplate* problem,
                               std::string_view* argument) {
  *options = ListerOptions();
  // "+": the options end at the first word that is none, as they always
  // did; ":": a missing value is told apart from an unknown option, and
  // getopt itself prints nothing.
  static constexpr char kShortOptions[] = "+:f:o:t:n:hV";
  static constexpr struct option kLongOptions[] = {
      {"format", required_argument, nullptr, 'f'},
      {"output", required_argument, nullptr, 'o'},
      {"title", required_argument, nullptr, 't'},
      {"network", required_argument, nullptr, 'n'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  opterr = 0;
  optind = 1;
  for (;;) {
    const int option = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (option == -1) break;
    // The word the option came in, for the message: the one before its
    // value when the value was a word of its own.
    const bool separate_value = optarg != nullptr && optind >= 2 && optarg == argv[optind - 1];
    *argument = argv[separate_value ? optind - 2 : optind - 1];
    switch (option) {
      case 'h':
        options->help = true;
        break;
      case 'V':
        options->version = true;
        break;
      case 'f':
        if (!ParseFormat(optarg, &options->format)) {
          *problem = kUnknownFormat;
          *argument = optarg;
          return ParseResult::kBad;
        }
        options->format_given = true;
        break;
      case 't': {
        const std::string_view title(optarg);
        if (title.size() > kMaxTitleBytes || !IsPrintableUtf8(title)) {
          *problem = title.size() > kMaxTitleBytes ? kTitleTooLong : kTitleNotText;
          return ParseResult::kBad;
        }
        options->title = title;
        break;
      }
      case 'n':
        if (optarg[0] == '\0') {
          *problem = kNeedsAFileName;
          return ParseResult::kBad;
        }
        options->network_path = optarg;
        break;
      case 'o':
        if (optarg[0] == '\0') {
          *problem = kNeedsAFileName;
          return ParseResult::kBad;
        }
        options->output_path = optarg;
        break;
      case ':':
        *problem = kNeedsAValue;
        return ParseResult::kBad;
      default:
        *problem = kUnknownOption;
        return ParseResult::kBad;
    }
  }
  if (optind < argc) {
    *argument = argv[optind];
    *problem = kTakesNoArguments;
    return ParseResult::kBad;
  }
  return ParseResult::kOk;
}

int RunLister(int argc, char** argv) {
  // The listing or an error line must not land in the list or the output file.
  OpenClosedStandardDescriptors();
  ListerOptions options;
  LineTemplate problem = kUnknownOption;
  std::string_view argument;
  if (ParseListerOptions(argc, argv, &options, &problem, &argument) == ParseResult::kBad) {
    Warn(kListerProgram, problem, {argument});
    return 2;
  }
  if (options.help || options.version) return ShowHelpOrVersion(options);
  if (!options.format_given) {
    // A person at a terminal gets the table; a script or a file gets JSON.
    options.format = options.output_path == nullptr && StandardOutputIsTerminal()
                         ? ListFormat::kText
                         : ListFormat::kJson;
  }
  return options.network_path != nullptr ? ListNetwork(options) : ListBoard(options);
}

}  // namespace caldex
