#include "lister/lister.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "common/caller_entry.h"
#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/program_info.h"
#include "common/slice.h"
#include "lister/caller_listing.h"
#include "lister/csv_listing.h"
#include "lister/html_listing.h"
#include "lister/json_listing.h"
#include "lister/output_buffer.h"
#include "lister/output_file.h"
#include "lister/text_listing.h"
#include "updater/bulletins.h"

namespace caldex {
namespace {

constexpr std::string_view kProgram = "caldex-list";

constexpr std::string_view kUsage =
    "Usage: caldex-list [--format FORMAT] [--output FILE]\n"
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
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the output was written, 1 when the list could not be read\n"
    "or the output not written, 2 for a bad command line.\n";

struct Format {
  std::string_view name;
  ListFormat format;
};
constexpr Format kFormats[] = {
    {"text", ListFormat::kText}, {"json", ListFormat::kJson}, {"csv", ListFormat::kCsv},
    {"html", ListFormat::kHtml}, {"ansi", ListFormat::kAnsi},
};

// A line on standard error, "caldex-list: " first.
class ErrorLine {
 public:
  ErrorLine() {
    line_.Put(kProgram);
    line_.Put(": ");
  }
  ErrorLine& operator<<(std::string_view text) {
    line_.Put(text);
    return *this;
  }
  ErrorLine& operator<<(uint64_t number) {
    line_.PutNumber(number);
    return *this;
  }
  ~ErrorLine() {
    line_.PutChar('\n');
    (void)WriteAll(STDERR_FILENO, line_.view().data(), line_.size());
  }
  ErrorLine(const ErrorLine&) = delete;
  ErrorLine& operator=(const ErrorLine&) = delete;

 private:
  char text_[1024];
  OutputBuffer line_{text_, sizeof(text_)};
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

}  // namespace

ParseResult ParseListerOptions(int argc, char** argv, ListerOptions* options,
                               std::string_view* problem, std::string_view* argument) {
  *options = ListerOptions();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    *argument = arg;
    std::string_view name = arg;
    const char* value = nullptr;
    const size_t equals = arg.find('=');
    if (Slice(arg, 0, 2) == "--" && equals != std::string_view::npos) {
      name = Slice(arg, 0, equals);
      value = argv[i] + equals + 1;
    }
    if (name == "-h" || name == "--help") {
      options->help = true;
    } else if (name == "-V" || name == "--version") {
      options->version = true;
    } else if (name == "-f" || name == "--format" || name == "-o" || name == "--output") {
      if (value == nullptr) {
        if (i + 1 >= argc) {
          *problem = "needs a value";
          return ParseResult::kBad;
        }
        value = argv[++i];
      }
      if (name == "-f" || name == "--format") {
        if (!ParseFormat(value, &options->format)) {
          *problem = "unknown format (text, json, csv, html or ansi)";
          *argument = value;
          return ParseResult::kBad;
        }
        options->format_given = true;
      } else {
        if (value[0] == '\0') {
          *problem = "needs a file name";
          return ParseResult::kBad;
        }
        options->output_path = value;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      *problem = "unknown option";
      return ParseResult::kBad;
    } else {
      *problem = "takes no arguments, only options";
      return ParseResult::kBad;
    }
  }
  return ParseResult::kOk;
}

int RunLister(int argc, char** argv) {
  // The listing or an error line must not land in the list or the output file.
  OpenClosedStandardDescriptors();
  ListerOptions options;
  std::string_view problem;
  std::string_view argument;
  if (ParseListerOptions(argc, argv, &options, &problem, &argument) == ParseResult::kBad) {
    ErrorLine() << argument << ": " << problem << " (try --help)";
    return 2;
  }
  if (options.help || options.version) {
    static char text[2048];
    OutputBuffer out(text, sizeof(text));
    if (options.help) {
      out.Put(kUsage);
    } else {
      out.Put("caldex-list ");
      out.Put(kPackageVersion);
      out.PutChar('\n');
    }
    if (!WriteAll(STDOUT_FILENO, out.view().data(), out.size())) {
      ErrorLine() << "cannot write standard output: " << strerror(errno);
      return 1;
    }
    return 0;
  }
  if (!options.format_given) {
    // A person at a terminal gets the table; a script or a file gets JSON.
    options.format = options.output_path == nullptr && isatty(STDOUT_FILENO) ? ListFormat::kText
                                                                             : ListFormat::kJson;
  }

  static Listing listing;
  switch (ReadListing(&listing)) {
    case ListingRead::kRead:
      break;
    case ListingRead::kUnmappedDrive:
      ErrorLine() << UnmappedDriveLine(listing.unmapped_drive).view();
      return 1;
    case ListingRead::kNotAFile:
      ErrorLine() << kCallerListFile << " is not a regular file";
      return 1;
    case ListingRead::kFailed:
      ErrorLine() << "cannot read " << kCallerListFile << ": " << strerror(errno);
      return 1;
  }
  if (listing.lock_timed_out) {
    ErrorLine() << "the caller list stayed locked; listing it without the lock";
  }
  if (listing.stray_bytes != 0) {
    ErrorLine() << "CALDEX.DAT is damaged: " << listing.stray_bytes
                << " bytes after its last whole record are not listed";
  }
  if (listing.records > kMaxCallers) {
    ErrorLine() << "CALDEX.DAT holds " << listing.records << " records; the newest "
                << static_cast<uint64_t>(kMaxCallers) << " are listed";
  }

  static char output[kListingOutputCapacity];
  static char bulletin[kAnsiBufferSize];
  OutputBuffer out(output, sizeof(output));
  switch (options.format) {
    case ListFormat::kText:
      WriteTextListing(
          listing, TerminalEncoding(getenv("LC_ALL"), getenv("LC_CTYPE"), getenv("LANG")), &out);
      break;
    case ListFormat::kJson:
      WriteJsonListing(listing, &out);
      break;
    case ListFormat::kCsv:
      WriteCsvListing(listing, &out);
      break;
    case ListFormat::kHtml:
      WriteHtmlListing(
          listing,
          std::string_view(bulletin, RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin))),
          &out);
      break;
    case ListFormat::kAnsi:
      out.Put(
          std::string_view(bulletin, RenderAnsiBulletin(listing.list, bulletin, sizeof(bulletin))));
      break;
  }
  if (out.overflowed()) {
    ErrorLine() << "the listing does not fit its buffer; nothing written";
    return 1;
  }
  if (options.output_path != nullptr) {
    if (!WriteOutputFile(options.output_path, out.view().data(), out.size())) {
      ErrorLine() << "cannot write " << options.output_path << ": " << strerror(errno);
      return 1;
    }
  } else if (!WriteAll(STDOUT_FILENO, out.view().data(), out.size())) {
    ErrorLine() << "cannot write standard output: " << strerror(errno);
    return 1;
  }
  return 0;
}

}  // namespace caldex
