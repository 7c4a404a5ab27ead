// caldex-list: shows the board's list of the last callers outside the board,
// read-only, as a text table, JSON, CSV, a web page or the ANSI bulletin.
// See caldex-list(1).
#ifndef CALDEX_LISTER_LISTER_H_
#define CALDEX_LISTER_LISTER_H_

#include <cstddef>
#include <string_view>

#include "common/diagnostics.h"

namespace caldex {

// The buffer every format is built in. The largest output, a page for a list
// whose texts are all escapes and colour changes, stays well below it: 128
// rows of 80 cells of at most 36 bytes each, plus the table and the page's
// head.
constexpr size_t kListingOutputCapacity = size_t{512} * 1024;

// The longest board's name --title takes, in bytes.
constexpr size_t kMaxTitleBytes = 120;

enum class ListFormat { kText, kJson, kCsv, kHtml, kAnsi };

struct ListerOptions {
  bool format_given = false;
  ListFormat format = ListFormat::kJson;
  const char* output_path = nullptr;  // nullptr: standard output
  std::string_view title;             // the board's name on the web page; empty: none
  // caldex-ibbs's network list to show; nullptr: the board's own list.
  const char* network_path = nullptr;
  bool help = false;
  bool version = false;
};

enum class ParseResult { kOk, kBad };

// Reads the command line; on kBad, `problem` and `argument` say what is wrong.
ParseResult ParseListerOptions(int argc, char** argv, ListerOptions* options, LineTemplate* problem,
                               std::string_view* argument);

// The whole run; returns the exit code: 0 when the output was written, 1
// when the list or the output failed, 2 for a bad command line.
int RunLister(int argc, char** argv);

}  // namespace caldex

#endif  // CALDEX_LISTER_LISTER_H_
