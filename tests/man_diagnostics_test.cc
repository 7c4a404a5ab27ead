// Each program's manual page lists, under DIAGNOSTICS, every line the
// program can print. The lines are read from the program's own texts: the
// list in its messages header (updater/messages.h and so on), and the lines
// that the shared open-failure helpers make, built here by those helpers.
// The page is rendered by groff as man shows it, and each line must stand
// whole on a line of the section, a varying part written as any word (FILE,
// N, reason).
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/dos_path.h"
#include "common/file_ops.h"
#include "common/messages.h"
#include "converter/messages.h"
#include "ibbs/messages.h"
#include "lister/messages.h"
#include "tests/board_fixture.h"
#include "updater/messages.h"
#include "watcher/messages.h"

namespace caldex::testing {
namespace {

// Stands for the varying parts of a line a helper builds.
constexpr char kMarker = '\x01';

// The pieces of a helper's line built with kMarker for its varying parts.
LinePattern PatternOf(std::string_view built) {
  static std::deque<std::string> texts;  // the fixed pieces outlive the pattern, unmoved
  LinePattern pattern;
  size_t piece = 0;
  size_t start = 0;
  for (size_t at = built.find(kMarker);; at = built.find(kMarker, start)) {
    const std::string_view fixed =
        built.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (!fixed.empty()) {
      texts.emplace_back(fixed);
      pattern.pieces[piece++] = LinePiece(std::string_view(texts.back()));
    }
    if (at == std::string_view::npos) break;
    pattern.pieces[piece++] = LinePiece(kVaries);
    start = at + 1;
  }
  return pattern;
}

// The line a refused link adds after a file's line, and the one a drive
// without its variable adds.
LinePattern RefusedLinkLine() {
  ResolvedPath refused;
  refused.refused_link = true;
  const std::string path(1, kMarker);
  return PatternOf(OpenFailureLine(path, refused).view());
}
LinePattern UnmappedDrive() {
  return PatternOf(UnmappedDriveLine(kMarker).view());
}
// The line a host path adds in a run confined to the drives.
LinePattern OutsideDrives() {
  return PatternOf(OutsideDrivesLine(std::string(1, kMarker)).view());
}
// The line of a file left alone because it has other names.
LinePattern HardLinkedFile() {
  return PatternOf(HardLinkLine(std::string(1, kMarker)).view());
}

struct Program {
  std::string name;  // and its page, docs/<name>.1
  std::vector<LinePattern> lines;
};

template <size_t N>
std::vector<LinePattern> Lines(const LinePattern (&table)[N],
                               std::initializer_list<LinePattern> shared) {
  std::vector<LinePattern> lines(table, table + N);
  lines.insert(lines.end(), shared);
  return lines;
}

std::vector<Program> Programs() {
  return {
      // The watcher's lines hold the shared lines inside its own, as listed.
      {"caldex-watch", Lines(kWatcherLines, {})},
      {"caldex", Lines(kUpdaterLines,
                       {RefusedLinkLine(), UnmappedDrive(), OutsideDrives(), HardLinkedFile()})},
      {"caldex-convert",
       Lines(kConverterLines, {RefusedLinkLine(), UnmappedDrive(), HardLinkedFile()})},
      {"caldex-list", Lines(kListerLines, {UnmappedDrive()})},
      {"caldex-ibbs", Lines(kIbbsLines, {UnmappedDrive()})},
  };
}

std::string Escaped(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(std::string(text), special, R"(\$&)");
}

// A whole line: the fixed pieces as they are, a varying part as anything.
std::regex LineRegex(const LinePattern& pattern) {
  std::string expression;
  for (const LinePiece& piece : pattern.pieces) {
    if (!piece.used) break;
    expression += piece.varies ? std::string(".+") : Escaped(piece.text);
  }
  return std::regex(expression);
}

std::string Shown(const LinePattern& pattern) {
  std::string shown;
  for (const LinePiece& piece : pattern.pieces) {
    if (!piece.used) break;
    shown += piece.varies ? std::string("...") : std::string(piece.text);
  }
  return shown;
}

// The page as man shows it, on lines long enough that no entry is broken.
std::string RenderedPage(const std::string& groff, const std::string& program) {
  const RunResult rendered =
      RunCommand({groff, "-t", "-man", "-Tascii", "-P-cbou", "-rLL=320n", "-rHY=0",
                  std::string(CALDEX_SOURCE_DIR) + "/docs/" + program + ".1"},
                 {{"LC_ALL", "C"}}, CALDEX_SOURCE_DIR);
  EXPECT_EQ(rendered.exit_code, 0) << rendered.err;
  return rendered.out;
}

// The lines of the page's DIAGNOSTICS section, leading blanks taken off.
std::vector<std::string> DiagnosticsLines(const std::string& groff, const std::string& program) {
  std::vector<std::string> lines;
  std::istringstream in(RenderedPage(groff, program));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != ' ') {
      inside = line == "DIAGNOSTICS";
      continue;
    }
    if (inside) lines.push_back(line.substr(std::min(line.find_first_not_of(' '), line.size())));
  }
  return lines;
}

std::string FindGroff() {
  for (const char* candidate : {"/usr/bin/groff", "/usr/local/bin/groff"}) {
    if (access(candidate, X_OK) == 0) return candidate;
  }
  return "";
}

TEST(ManDiagnostics, EveryLineAProgramCanPrintIsListed) {
  const std::string groff = FindGroff();
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  for (const Program& program : Programs()) {
    SCOPED_TRACE(program.name);
    const std::vector<std::string> section = DiagnosticsLines(groff, program.name);
    ASSERT_FALSE(section.empty()) << "no DIAGNOSTICS in docs/" << program.name << ".1";
    for (const LinePattern& line : program.lines) {
      const std::regex whole = LineRegex(line);
      bool listed = false;
      for (const std::string& text : section) listed = listed || std::regex_match(text, whole);
      EXPECT_TRUE(listed) << "docs/" << program.name << ".1 does not list \"" << Shown(line)
                          << "\" under DIAGNOSTICS";
    }
  }
}

// CALDEX.COM's fixed texts, by label: the strings of dos/CALDEX.ASM's data
// between its labels shown_texts and shown_texts_end, each line there
// "label db 'text', 13, 10, 0" (the bytes after the quotes end the line or
// the string).
std::map<std::string, std::string> ShownTexts() {
  std::ifstream in(std::string(CALDEX_SOURCE_DIR) + "/dos/CALDEX.ASM");
  std::map<std::string, std::string> texts;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "shown_texts:") inside = true;
    if (line == "shown_texts_end:") break;
    if (!inside || line.empty() || line[0] == ';' || line.back() == ':') continue;
    const std::string label = line.substr(0, line.find(' '));
    std::string text;
    for (size_t open = line.find('\''); open != std::string::npos;) {
      const size_t close = line.find('\'', open + 1);
      text += line.substr(open + 1, close - open - 1);
      open = line.find('\'', close + 1);
    }
    texts[label] = text;
  }
  return texts;
}

// How CALDEX.COM joins its texts into its lines: by label, with an empty
// word for the file's name it puts between them (print_file_error,
// print_unable).
const std::vector<std::vector<std::string>> kDosProgramLines = {
    {"no_argument_line"},
    {"file_error_text", ""},
    {"unable_text", "", "exclamation_line"},
    {"queued_line"},
};

// The lines of a subsection of the page's DIAGNOSTICS, leading blanks taken
// off: from its heading to the next heading.
std::vector<std::string> SubsectionLines(const std::string& groff, const std::string& program,
                                         const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(RenderedPage(groff, program));
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    const size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (indent < line.size() && indent < 4) {
      inside = line.substr(indent) == heading;
      continue;
    }
    if (inside) lines.push_back(line.substr(indent));
  }
  return lines;
}

TEST(ManDiagnostics, EveryLineOfCaldexComIsListedWithTheWatcher) {
  const std::string groff = FindGroff();
  if (groff.empty()) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  const std::map<std::string, std::string> texts = ShownTexts();
  ASSERT_FALSE(texts.empty()) << "no shown_texts in dos/CALDEX.ASM";
  std::map<std::string, bool> joined;
  for (const auto& [label, text] : texts) joined[label] = false;
  const std::vector<std::string> section =
      SubsectionLines(groff, "caldex-watch", "CALDEX.COM on the node's screen");
  ASSERT_FALSE(section.empty()) << "no \"CALDEX.COM on the node's screen\" in docs/caldex-watch.1";
  for (const std::vector<std::string>& parts : kDosProgramLines) {
    std::string expression;
    std::string shown;
    for (const std::string& label : parts) {
      if (label.empty()) {
        expression += ".+";
        shown += "FILE";
        continue;
      }
      ASSERT_EQ(texts.count(label), 1u) << label << " is not among CALDEX.ASM's shown_texts";
      joined[label] = true;
      expression += Escaped(texts.at(label));
      shown += texts.at(label);
    }
    const std::regex whole(expression);
    bool listed = false;
    for (const std::string& text : section) listed = listed || std::regex_match(text, whole);
    EXPECT_TRUE(listed) << "docs/caldex-watch.1 does not list \"" << shown
                        << "\" under CALDEX.COM's lines in DIAGNOSTICS";
  }
  for (const auto& [label, used] : joined) {
    EXPECT_TRUE(used) << "CALDEX.ASM's " << label << " (\"" << texts.at(label)
                      << "\") is in no line of this test's kDosProgramLines";
  }
}

// The check itself: a line the page does not hold is found missing, and a
// helper's line keeps its fixed pieces apart from its varying ones.
TEST(ManDiagnostics, TheCheckFindsALineMissingAndMatchesVaryingParts) {
  const LinePattern drive = UnmappedDrive();
  EXPECT_TRUE(std::regex_match("Drive C: is not mapped: set CALDEX_DRIVE_C to its host directory.",
                               LineRegex(drive)));
  EXPECT_FALSE(std::regex_match("Drive C: is not mapped", LineRegex(drive)));
  const LinePattern unknown = {{kVaries, kLinePrefixEnd, kUnknownOption, kTryHelp}};
  EXPECT_TRUE(std::regex_match("OPTION: unknown option (try --help)", LineRegex(unknown)));
  EXPECT_FALSE(std::regex_match("OPTION: unknown option", LineRegex(unknown)));
  EXPECT_EQ(Shown(RefusedLinkLine()), "Link ... not followed: it belongs to another user.");
}

}  // namespace
}  // namespace caldex::testing
