// caldex-list: shows the board's list of the last callers outside the board,
// read-only, as a text table, JSON, CSV, a web page or the ANSI bulletin.
// See caldex-list(1).
#ifndef CALDEX_LISTER_LISTER_H_
#define CALDEX_LISTER_LISTER_H_

#include <string_view>

namespace caldex {

enum class ListFormat { kText, kJson, kCsv, kHtml, kAnsi };

struct ListerOptions {
  bool format_given = false;
  ListFormat format = ListFormat::kJson;
  const char* output_path = nullptr;  // nullptr: standard output
  bool help = false;
  bool version = false;
};

enum class ParseResult { kOk, kBad };

// Reads the command line; on kBad, `problem` and `argument` say what is wrong.
ParseResult ParseListerOptions(int argc, char** argv, ListerOptions* options,
                               std::string_view* problem, std::string_view* argument);

// The whole run; returns the exit code: 0 when the output was written, 1
// when the list or the output failed, 2 for a bad command line.
int RunLister(int argc, char** argv);

}  // namespace caldex

#endif  // CALDEX_LISTER_LISTER_H_
