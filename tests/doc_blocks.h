// The recipes and samples of the README and the manual pages, as the tests
// that try them take them: straight from the documents, so that what a
// sysop pastes is what was tried. In README.md a block is the fenced block
// after a line "<!-- tried in TEST -->"; in a manual page, the lines
// between .nf (or .EX) and .fi (or .EE) after a line `.\" tried in TEST`,
// with the page's escapes for \, -, ' and " read back.
#ifndef CALDEX_TESTS_DOC_BLOCKS_H_
#define CALDEX_TESTS_DOC_BLOCKS_H_

#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caldex::testing {

// The lines of the file at `path` (a path below the source directory).
inline std::vector<std::string> SourceLines(const std::string& path) {
  std::ifstream in(std::string(CALDEX_SOURCE_DIR) + "/" + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of README.md's block marked "<!-- tried in `test` -->"; empty
// when there is none.
inline std::vector<std::string> ReadmeBlock(const std::string& test) {
  const std::vector<std::string> lines = SourceLines("README.md");
  const std::string marker = "<!-- tried in " + test + " -->";
  std::vector<std::string> block;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != marker) continue;
    size_t open = i + 1;
    if (open >= lines.size() || lines[open].rfind("```", 0) != 0) return {};
    for (size_t j = open + 1; j < lines.size() && lines[j].rfind("```", 0) != 0; ++j) {
      block.push_back(lines[j]);
    }
    return block;
  }
  return {};
}

// A manual page's line as man shows it, for the escapes the pages use in
// their examples.
inline std::string Unescaped(const std::string& roff) {
  static const std::pair<const char*, const char*> kEscapes[] = {
      {"\\e", "\\"}, {"\\-", "-"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\&", ""}};
  std::string text;
  for (size_t i = 0; i < roff.size();) {
    bool replaced = false;
    for (const auto& [escape, shown] : kEscapes) {
      const std::string_view e(escape);
      if (roff.compare(i, e.size(), e) == 0) {
        text += shown;
        i += e.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) text += roff[i++];
  }
  return text;
}

// The lines of docs/`page`'s block marked `.\" tried in TEST`.
inline std::vector<std::string> ManBlock(const std::string& page, const std::string& test) {
  const std::vector<std::string> lines = SourceLines("docs/" + page);
  const std::string marker = ".\\\" tried in " + test;
  std::vector<std::string> block;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i] != marker) continue;
    size_t j = i + 1;
    while (j < lines.size() && lines[j] != ".nf" && lines[j] != ".EX") ++j;
    for (++j; j < lines.size() && lines[j] != ".fi" && lines[j] != ".EE"; ++j) {
      block.push_back(Unescaped(lines[j]));
    }
    return block;
  }
  return {};
}

// The lines as one shell script.
inline std::string Script(const std::vector<std::string>& lines) {
  std::string script;
  for (const std::string& line : lines) script += line + "\n";
  return script;
}

// `text` with every `from` replaced by `to`.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace caldex::testing

#endif  // CALDEX_TESTS_DOC_BLOCKS_H_
