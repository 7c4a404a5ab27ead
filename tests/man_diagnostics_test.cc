// Each program's manual page lists, under DIAGNOSTICS, every line the
// program can print. The lines are read from the program's own texts: the
// very templates its printing code uses (updater/messages.h and so on),
// and the lines that the shared open-failure helpers make, built here by
// those helpers.
// The page is rendered by groff as man shows it, and each line must stand
// whole on a line of the section, a varying part written as any word (FILE,
// N, reason).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/diagnostics.h"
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

// A line a program can print, as the test reads it: the name of its
// template in the messages header (empty for a helper's line), and the
// template, "%s" where a part varies.
struct ListedLine {
  std::string name;
  std::string line;
};

// The template filled with `parts` (FormatLine), itself a template when a
// part is one: "File Error: " and a file error's template, say.
std::string Filled(LineTemplate line, std::initializer_list<LinePart> parts) {
  FixedText<kMaxLineText> text;
  FormatLine(text, line, parts);
  return std::string(text.view());
}

// A template's name and the template, as the printing code uses it.
#define CALDEX_NAMED(constant) #constant, (constant)

ListedLine Line(std::string_view name, LineTemplate line) {
  return {std::string(name), std::string(line.text)};
}
// A template said after "File Error: " (Failure::FileError).
ListedLine FileErrorLine(std::string_view name, LineTemplate line) {
  return {std::string(name), Filled(kFileError, {line.text})};
}
// A line of caldex-watch: the node directory it is about, or
// "caldex-watch", then the template.
ListedLine WatcherLine(std::string_view name, LineTemplate line) {
  return {std::string(name), "%s: " + std::string(line.text)};
}
// A request refused for what is wrong with it, and one for what the
// system said when it was read.
ListedLine RequestRefused(std::string_view name, LineTemplate refusal) {
  return {std::string(name), "%s: " + Filled(kRequestNotRun, {"%s", refusal.text})};
}
ListedLine RequestRefusedWhy(std::string_view name, LineTemplate refusal) {
  return {std::string(name), "%s: " + Filled(kRequestNotRunWhy, {"%s", refusal.text, "%s"})};
}
// A configuration refused for a reason (DescribeConfigRefusal).
ListedLine ConfigRefused(std::string_view name, LineTemplate why) {
  return {std::string(name), "%s: " + Filled(kConfigRefused, {"%s", "%s", why.text})};
}

// A helper's line built with kMarker for its varying parts.
ListedLine HelperLine(std::string_view built) {
  std::string line(built);
  for (size_t at = line.find(kMarker); at != std::string::npos; at = line.find(kMarker, at)) {
    line.replace(at, 1, "%s");
  }
  return {"", line};
}

// The line a refused link adds after a file's line, and the one a drive
// without its variable adds.
ListedLine RefusedLinkLine() {
  ResolvedPath refused;
  refused.refused_link = true;
  const std::string path(1, kMarker);
  return HelperLine(OpenFailureLine(path, refused).view());
}
ListedLine UnmappedDrive() {
  return HelperLine(UnmappedDriveLine(kMarker).view());
}
// The line a host path adds in a run confined to the drives.
ListedLine OutsideDrives() {
  return HelperLine(OutsideDrivesLine(std::string(1, kMarker)).view());
}
// The line of a file left alone because it has other names.
ListedLine HardLinkedFile() {
  return HelperLine(HardLinkLine(std::string(1, kMarker)).view());
}

// A helper's line inside the watcher's own, its last full stop left out.
std::string WithoutLastDot(std::string line) {
  if (!line.empty() && line.back() == '.') line.pop_back();
  return line;
}

struct Program {
  std::string name;  // and its page, docs/<name>.1
  // The messages header whose every template the lines must hold, if any.
  std::string header;
  std::vector<ListedLine> lines;
};

// The lines of common/messages.h, each printed by the programs named.
std::vector<ListedLine> LockLines() {
  return {Line(CALDEX_NAMED(kListLockedByAnotherNode)), Line(CALDEX_NAMED(kLockFileUnusable))};
}

std::vector<Program> Programs() {
  std::vector<ListedLine> updater = {
      ListedLine{"kUpdaterBanner", Filled(kUpdaterBanner, {kUpdaterTitle, kCreditText})},
      // The configuration file, TRIBBS.SYS, or a bulletin, by its full name.
      ListedLine{"kFileError", std::string(kFileError.text)},
      FileErrorLine(CALDEX_NAMED(kNoConfigFile)),
      ListedLine{"kUsersFile", Filled(kFileError, {std::string_view(kUsersFile)})},
      ListedLine{"kCallerListName", Filled(kFileError, {kCallerListName})},
      FileErrorLine(CALDEX_NAMED(kLastCallMissing)),
      FileErrorLine(CALDEX_NAMED(kLastCallInvalid)),
      Line(CALDEX_NAMED(kDuplicateUser)),
      Line(CALDEX_NAMED(kNotTheCheckedConfig)),
      Line(CALDEX_NAMED(kConfigIsUnicode)),
      Line(CALDEX_NAMED(kTzSetAside)),
      Line(CALDEX_NAMED(kOptionGivenTwice)),
      Line(CALDEX_NAMED(kOptionNeedsValue)),
      Line(CALDEX_NAMED(kOptionTakesTime)),
      Line(CALDEX_NAMED(kOptionTakesDosDirectory)),
      RefusedLinkLine(),
      UnmappedDrive(),
      OutsideDrives(),
      HardLinkedFile(),
  };
  std::vector<ListedLine> converter = {
      ListedLine{"kConverterTitle", std::string(kConverterTitle)},
      ListedLine{"kCreditText", std::string(kCreditText)},
      FileErrorLine(CALDEX_NAMED(kNoListToConvert)),
      ListedLine{"kConvertedListName", Filled(kFileError, {kConvertedListName})},
      Line(CALDEX_NAMED(kNoProcessingNecessary)),
      Line(CALDEX_NAMED(kDataFileCorrupt)),
      Line(CALDEX_NAMED(kUnableToCreateList)),
      Line(CALDEX_NAMED(kProcessComplete)),
      RefusedLinkLine(),
      UnmappedDrive(),
      HardLinkedFile(),
  };
  for (std::vector<ListedLine>* lines : {&updater, &converter}) {
    for (const ListedLine& lock : LockLines()) lines->push_back(lock);
  }
  const std::vector<ListedLine> lister = {
      Line(CALDEX_NAMED(kNeedsAValue)),
      Line(CALDEX_NAMED(kUnknownFormat)),
      Line(CALDEX_NAMED(kNeedsAFileName)),
      Line(CALDEX_NAMED(kTitleTooLong)),
      Line(CALDEX_NAMED(kTitleNotText)),
      Line(CALDEX_NAMED(kUnknownOption)),
      Line(CALDEX_NAMED(kTakesNoArguments)),
      Line(CALDEX_NAMED(kNoListDirectory)),
      Line(CALDEX_NAMED(kCannotRead)),
      Line(CALDEX_NAMED(kNotARegularFile)),
      Line(CALDEX_NAMED(kStayedLocked)),
      Line(CALDEX_NAMED(kTzSetAside)),
      Line(CALDEX_NAMED(kDamaged)),
      Line(CALDEX_NAMED(kTooManyRecords)),
      Line(CALDEX_NAMED(kDoesNotFit)),
      ListedLine{"kStandardOutput", Filled(kCannotWrite, {kStandardOutput, "%s"})},
      Line(CALDEX_NAMED(kCannotWrite)),
      Line(CALDEX_NAMED(kNotANetworkListFile)),
      UnmappedDrive(),
  };
  const std::vector<ListedLine> ibbs = {
      Line(CALDEX_NAMED(kUnknownCommand)),  Line(CALDEX_NAMED(kNeedsSettings)),
      Line(CALDEX_NAMED(kIbbsCannotRead)),  Line(CALDEX_NAMED(kIbbsCannotWrite)),
      Line(CALDEX_NAMED(kSettingsProblem)), Line(CALDEX_NAMED(kNotSet)),
      Line(CALDEX_NAMED(kSendingOff)),      Line(CALDEX_NAMED(kListEmpty)),
      Line(CALDEX_NAMED(kExcluded)),        Line(CALDEX_NAMED(kOutsideSecurity)),
      Line(CALDEX_NAMED(kDoorFileOf)),      Line(CALDEX_NAMED(kDoesNotFitPacket)),
      Line(CALDEX_NAMED(kNoFreeName)),      Line(CALDEX_NAMED(kSent)),
      Line(CALDEX_NAMED(kNoBase)),          Line(CALDEX_NAMED(kNotAJamBase)),
      Line(CALDEX_NAMED(kMessageSkipped)),  Line(CALDEX_NAMED(kNotANetworkList)),
      Line(CALDEX_NAMED(kShowCount)),       UnmappedDrive(),
  };
  // The watcher's lines hold the shared lines inside its own, as listed.
  std::vector<ListedLine> watcher = {
      WatcherLine(CALDEX_NAMED(kCaldexNeedsPath)),
      WatcherLine(CALDEX_NAMED(kTimeoutNeedsSeconds)),
      WatcherLine(CALDEX_NAMED(kThenNeedsCommand)),
      WatcherLine(CALDEX_NAMED(kThenTimeoutNeedsSeconds)),
      WatcherLine(CALDEX_NAMED(kWatchUnknownOption)),
      WatcherLine(CALDEX_NAMED(kEmptyDirectoryName)),
      WatcherLine(CALDEX_NAMED(kDirectoriesAtMost)),
      WatcherLine(CALDEX_NAMED(kNoDirectory)),
      ListedLine{"kNoDirectoryInSettings",
                 "%s: " + Filled(kNoDirectoryInSettings, {kSettingEmpty})},
      ListedLine{"kNoDirectoryInSettings",
                 "%s: " + Filled(kNoDirectoryInSettings, {kSettingNotSet})},
      ListedLine{"kNoDirectoryInSettingsUnknown",
                 "%s: " + Filled(kNoDirectoryInSettingsUnknown, {kSettingNotSet, "%s"})},
      WatcherLine(CALDEX_NAMED(kWritableNeedsDirectory)),
      WatcherLine(CALDEX_NAMED(kWritableNotAbsolute)),
      WatcherLine(CALDEX_NAMED(kWritablePlacesAtMost)),
      WatcherLine(CALDEX_NAMED(kWritableVariableTooLong)),
      WatcherLine(CALDEX_NAMED(kWhereIsCaldex)),
      WatcherLine(CALDEX_NAMED(kCannotRun)),
      // Starting up and stopping.
      WatcherLine(CALDEX_NAMED(kNotAsRoot)),
      WatcherLine(CALDEX_NAMED(kNotAsRootWithoutSystemd)),
      WatcherLine(CALDEX_NAMED(kCannotSetUp)),
      WatcherLine(CALDEX_NAMED(kNoPrivateDirectory)),
      WatcherLine(CALDEX_NAMED(kPrivateNameTooLong)),
      WatcherLine(CALDEX_NAMED(kCannotOpenPrivate)),
      WatcherLine(CALDEX_NAMED(kTooManyVariables)),
      WatcherLine(CALDEX_NAMED(kConfined)),
      WatcherLine(CALDEX_NAMED(kNotConfined)),
      WatcherLine(CALDEX_NAMED(kCannotConfine)),
      WatcherLine(CALDEX_NAMED(kPollFailed)),
      WatcherLine(CALDEX_NAMED(kStopping)),
      WatcherLine(CALDEX_NAMED(kStoppingAfterRun)),
      WatcherLine(CALDEX_NAMED(kMissedEvents)),
      WatcherLine(CALDEX_NAMED(kNotElevated)),
      WatcherLine(CALDEX_NAMED(kWaitFailed)),
      WatcherLine(CALDEX_NAMED(kMissedChanges)),
      // The watched directories.
      WatcherLine(CALDEX_NAMED(kWatching)),
      WatcherLine(CALDEX_NAMED(kDirectoryBack)),
      WatcherLine(CALDEX_NAMED(kDirectoryGone)),
      WatcherLine(CALDEX_NAMED(kDirectoryNameTooLong)),
      WatcherLine(CALDEX_NAMED(kCannotWatch)),
      ListedLine{"kLookingForIt",
                 "%s: " + Filled(kLookingForIt,
                                 {std::string_view(WithoutLastDot(RefusedLinkLine().line))})},
      WatcherLine(CALDEX_NAMED(kCannotWatchOpenToOthers)),
      ListedLine{
          "kWriteBits",
          "%s: " + Filled(kCannotWatchOpenToOthers,
                          {"%s", std::string_view(Filled(
                                     kWriteBits, {kGroupWriteBit, kAndNoStickyBit, "%s"}))})},
      WatcherLine(CALDEX_NAMED(kCannotLock)),
      WatcherLine(CALDEX_NAMED(kNothingLeft)),
      // Runs.
      WatcherLine(CALDEX_NAMED(kRunningCaldex)),
      WatcherLine(CALDEX_NAMED(kRunningCall)),
      ListedLine{"kCannotStart", "%s: " + Filled(kQueued, {kCannotStart.text, "%s"})},
      WatcherLine(CALDEX_NAMED(kChildCannotStart)),
      ListedLine{"kTookLonger", "%s: " + Filled(kTookLonger, {"caldex", "%s"})},
      ListedLine{"kThenWhat", "%s: " + Filled(kTookLonger, {kThenWhat, "%s"})},
      WatcherLine(CALDEX_NAMED(kReplySymbolicLink)),
      WatcherLine(CALDEX_NAMED(kReplyNotRegular)),
      WatcherLine(CALDEX_NAMED(kReplyOtherNames)),
      WatcherLine(CALDEX_NAMED(kReplyCannotOpen)),
      WatcherLine(CALDEX_NAMED(kReplyCannotWrite)),
      WatcherLine(CALDEX_NAMED(kListedBefore)),
      WatcherLine(CALDEX_NAMED(kServedByAnother)),
      // What came of a run.
      WatcherLine(CALDEX_NAMED(kListed)),
      WatcherLine(CALDEX_NAMED(kListedNotAllWritten)),
      WatcherLine(CALDEX_NAMED(kNewestUnreadable)),
      WatcherLine(CALDEX_NAMED(kNotListedKilled)),
      WatcherLine(CALDEX_NAMED(kNotListedSignal)),
      WatcherLine(CALDEX_NAMED(kNotListedExit)),
      WatcherLine(CALDEX_NAMED(kNotListedSameCaller)),
      WatcherLine(CALDEX_NAMED(kNotListedError)),
      WatcherLine(CALDEX_NAMED(kNotListedOutsideRange)),
      WatcherLine(CALDEX_NAMED(kNotListedRefused)),
      // Reasons inside other lines, which the page tells in their words.
      ListedLine{"kCaldexEnded", "%s: " + Filled(kNotListedRefused, {"%s"})},
      WatcherLine(CALDEX_NAMED(kQueued)),
      ListedLine{"kDropFileNotWritten", "%s: " + Filled(kQueued, {"%s", "%s"})},
      // The --then command.
      WatcherLine(CALDEX_NAMED(kThenRunning)),
      WatcherLine(CALDEX_NAMED(kThenNoNodeDir)),
      WatcherLine(CALDEX_NAMED(kThenNoShell)),
      WatcherLine(CALDEX_NAMED(kThenNoCommandShell)),
      WatcherLine(CALDEX_NAMED(kThenFailed)),
      WatcherLine(CALDEX_NAMED(kThenSignal)),
      ListedLine{"kThenPrefix", "%s" + std::string(kThenPrefix) + ": %s"},
      // Requests refused.
      WatcherLine(CALDEX_NAMED(kRequestNotRun)),
      WatcherLine(CALDEX_NAMED(kRequestNotRunWhy)),
      WatcherLine(CALDEX_NAMED(kNodeOnNoDrive)),
      WatcherLine(CALDEX_NAMED(kCannotBeRemoved)),
      WatcherLine(CALDEX_NAMED(kClaimNeedsWrite)),
      WatcherLine(CALDEX_NAMED(kClaimNeedsOwnership)),
      WatcherLine(CALDEX_NAMED(kClaimedIsThere)),
      WatcherLine(CALDEX_NAMED(kKeepNeedsWrite)),
      WatcherLine(CALDEX_NAMED(kKeepNeedsOwnership)),
      WatcherLine(CALDEX_NAMED(kKeepNamesTaken)),
      WatcherLine(CALDEX_NAMED(kKeptAs)),
      WatcherLine(CALDEX_NAMED(kMoreRefused)),
      // The configuration a request names.
      WatcherLine(CALDEX_NAMED(kConfigRefused)),
      ConfigRefused(CALDEX_NAMED(kConfigCannotOpen)),
      ConfigRefused(CALDEX_NAMED(kConfigNotRegular)),
      ConfigRefused(CALDEX_NAMED(kConfigHasNames)),
      ConfigRefused(CALDEX_NAMED(kConfigBelongsTo)),
      ConfigRefused(CALDEX_NAMED(kConfigBelongsToOnWindows)),
      ConfigRefused(CALDEX_NAMED(kConfigAccessListLetsOthers)),
      ConfigRefused(CALDEX_NAMED(kConfigHasThe)),
      ConfigRefused(CALDEX_NAMED(kOwnDirectoryBelongsTo)),
      ConfigRefused(CALDEX_NAMED(kAboveBelongsTo)),
      ConfigRefused(CALDEX_NAMED(kOwnDirectoryHasThe)),
      ConfigRefused(CALDEX_NAMED(kAboveHasThe)),
      ConfigRefused(CALDEX_NAMED(kConfigMoved)),
  };
  // What is wrong with a request, in the line that refuses it.
  for (const ListedLine& refused : {
           RequestRefused(CALDEX_NAMED(kIsSymbolicLink)),
           RequestRefused(CALDEX_NAMED(kIsDirectory)),
           RequestRefused(CALDEX_NAMED(kIsFifo)),
           RequestRefused(CALDEX_NAMED(kIsNotRegular)),
           RequestRefusedWhy(CALDEX_NAMED(kCannotBeRead)),
           RequestRefused(CALDEX_NAMED(kIsEmpty)),
           RequestRefused(CALDEX_NAMED(kRunFileTooLong)),
           RequestRefused(CALDEX_NAMED(kHoldsBinary)),
           RequestRefused(CALDEX_NAMED(kSnapshotTooLong)),
           RequestRefused(CALDEX_NAMED(kHasOtherNames)),
           RequestRefused(CALDEX_NAMED(kCutShort)),
           RequestRefused(CALDEX_NAMED(kNotARequest)),
           RequestRefused(CALDEX_NAMED(kOtherVersion)),
           RequestRefused(CALDEX_NAMED(kNoSequence)),
           RequestRefused(CALDEX_NAMED(kNoTime)),
           RequestRefused(CALDEX_NAMED(kNoDirectoryLine)),
           RequestRefused(CALDEX_NAMED(kNoArgument)),
           RequestRefused(CALDEX_NAMED(kNoDrop)),
           RequestRefused(CALDEX_NAMED(kNoEnd)),
           RequestRefused(CALDEX_NAMED(kBytesAfterEnd)),
           RequestRefused(CALDEX_NAMED(kNoDropFile)),
       }) {
    watcher.push_back(refused);
  }
  return {
      {"caldex-watch", "watcher/messages.h", watcher},
      {"caldex", "updater/messages.h", updater},
      {"caldex-convert", "converter/messages.h", converter},
      {"caldex-list", "lister/messages.h", lister},
      {"caldex-ibbs", "ibbs/messages.h", ibbs},
  };
}

// The names of the templates a messages header defines.
std::vector<std::string> TemplatesDefinedIn(const std::string& header) {
  std::ifstream in(std::string(CALDEX_SOURCE_DIR) + "/" + header);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  static const std::regex defined(R"(constexpr\s+LineTemplate\s+(k\w+))");
  std::vector<std::string> names;
  for (std::sregex_iterator at(source.begin(), source.end(), defined), end; at != end; ++at) {
    names.push_back((*at)[1].str());
  }
  return names;
}

bool Lists(const std::vector<ListedLine>& lines, const std::string& name) {
  for (const ListedLine& line : lines) {
    if (line.name == name) return true;
  }
  return false;
}

std::string Escaped(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(std::string(text), special, R"(\$&)");
}

// A whole line: the fixed text as it is, a varying part as anything.
std::regex LineRegex(std::string_view line) {
  std::string expression;
  for (size_t slot = line.find("%s");; slot = line.find("%s")) {
    expression += Escaped(line.substr(0, slot));
    if (slot == std::string_view::npos) break;
    expression += ".+";
    line.remove_prefix(slot + 2);
  }
  return std::regex(expression);
}

std::string Shown(std::string line) {
  for (size_t at = line.find("%s"); at != std::string::npos; at = line.find("%s", at)) {
    line.replace(at, 2, "...");
  }
  return line;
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
    for (const ListedLine& line : program.lines) {
      const std::regex whole = LineRegex(line.line);
      bool listed = false;
      for (const std::string& text : section) listed = listed || std::regex_match(text, whole);
      EXPECT_TRUE(listed) << "docs/" << program.name << ".1 does not list \"" << Shown(line.line)
                          << "\" (" << line.name << ") under DIAGNOSTICS";
    }
  }
}

// Each template of a messages header is among the lines its program lists,
// and each of common/messages.h among those of some program: a line added to
// a header cannot be left out of the check.
TEST(ManDiagnostics, EveryTemplateOfAMessagesHeaderIsChecked) {
  const std::vector<Program> programs = Programs();
  for (const Program& program : programs) {
    if (program.header.empty()) continue;
    const std::vector<std::string> names = TemplatesDefinedIn(program.header);
    EXPECT_FALSE(names.empty()) << program.header << " defines no LineTemplate";
    for (const std::string& name : names) {
      EXPECT_TRUE(Lists(program.lines, name))
          << program.header << "'s " << name << " is not among the lines of " << program.name;
    }
  }
  const std::vector<std::string> shared = TemplatesDefinedIn("common/messages.h");
  EXPECT_FALSE(shared.empty()) << "common/messages.h defines no LineTemplate";
  for (const std::string& name : shared) {
    bool listed = false;
    for (const Program& program : programs) listed = listed || Lists(program.lines, name);
    EXPECT_TRUE(listed) << "common/messages.h's " << name << " is among the lines of no program";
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
  const ListedLine drive = UnmappedDrive();
  EXPECT_TRUE(std::regex_match("Drive C: is not mapped: set CALDEX_DRIVE_C to its host directory.",
                               LineRegex(drive.line)));
  EXPECT_FALSE(std::regex_match("Drive C: is not mapped", LineRegex(drive.line)));
  const ListedLine missing = FileErrorLine(CALDEX_NAMED(kLastCallMissing));
  EXPECT_EQ(missing.line, "File Error: %s File Not Found, Creating New File...");
  EXPECT_TRUE(
      std::regex_match("File Error: C:\\FD\\LASTCALL.FD File Not Found, Creating New File...",
                       LineRegex(missing.line)));
  EXPECT_FALSE(std::regex_match("File Error:  File Not Found, Creating New File...",
                                LineRegex(missing.line)));
  EXPECT_EQ(Shown(RefusedLinkLine().line), "Link ... not followed: it belongs to another user.");
  const std::vector<std::string> defined = TemplatesDefinedIn("converter/messages.h");
  EXPECT_NE(std::find(defined.begin(), defined.end(), "kProcessComplete"), defined.end());
  EXPECT_EQ(std::find(defined.begin(), defined.end(), "kConvertedListName"), defined.end());
}

}  // namespace
}  // namespace caldex::testing
