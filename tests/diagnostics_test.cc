#include "common/diagnostics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace caldex {
namespace {

std::string Formatted(std::string_view line, std::initializer_list<LinePart> parts,
                      size_t capacity = kMaxLineText) {
  char buffer[kMaxLineText];
  BoundedText out(buffer, capacity);
  FormatLine(out, LineTemplate(line), parts);
  return std::string(out.view());
}

TEST(FormatLine, FillsEachSlotWithTheNextPart) {
  EXPECT_EQ(Formatted("Process Complete!", {}), "Process Complete!");
  EXPECT_EQ(Formatted("%s line %s: %s", {"IBBS.CFG", 12, "no value"}),
            "IBBS.CFG line 12: no value");
  EXPECT_EQ(Formatted("%s and %s", {"a", "b"}), "a and b");
  // A slot without a part stays empty; a part without a slot is left out.
  EXPECT_EQ(Formatted("cannot read %s: %s", {"CALDEX.DAT"}), "cannot read CALDEX.DAT: ");
  EXPECT_EQ(Formatted("stopping", {"left", "out"}), "stopping");
  // A part's own "%s" is text, not a slot, and a lone "%" is text too.
  EXPECT_EQ(Formatted("File Error: %s", {"%s"}), "File Error: %s");
  EXPECT_EQ(Formatted("%s%s", {"%", "s"}), "%s");
  EXPECT_EQ(Formatted("100% of %s", {"it"}), "100% of it");
}

TEST(FormatLine, WritesNumbersOfEveryWidthAndSign) {
  EXPECT_EQ(Formatted("%s", {0}), "0");
  EXPECT_EQ(Formatted("%s", {-7}), "-7");
  EXPECT_EQ(Formatted("%s", {INT64_MIN}), "-9223372036854775808");
  EXPECT_EQ(Formatted("%s", {UINT64_MAX}), "18446744073709551615");
  EXPECT_EQ(Formatted("%s", {static_cast<uint8_t>(200)}), "200");
  EXPECT_EQ(Formatted("%s", {size_t{64}}), "64");
}

TEST(FormatLine, PrintablePartsShowOnlyPrintableAscii) {
  EXPECT_EQ(Formatted("watching %s", {LinePart::Printable("C:\\N\x81\x1b[2J\t")}),
            "watching C:\\N??[2J?");
  EXPECT_EQ(Formatted("%s", {"\x81"}), "\x81");  // a plain part is taken as it is
}

TEST(FormatLine, CutsWhatDoesNotFitAndSaysSo) {
  char buffer[8];
  BoundedText out(buffer, sizeof(buffer));
  FormatLine(out, LineTemplate("at most %s directories"), {64});
  EXPECT_EQ(out.view(), "at most ");
  EXPECT_TRUE(out.overflowed());
  LineBuilder line;
  line.Add("C:\\NODE1").Add(": ").Format(LineTemplate("at most %s directories"), {64});
  EXPECT_EQ(line.view(), "C:\\NODE1: at most 64 directories");
}

// Warn's line reaches standard error whole, with one line end, however long.
TEST(Warn, WritesTheProgramThenTheLineInOneWrite) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const int saved = dup(2);
  ASSERT_EQ(dup2(pipe_ends[1], 2), 2);
  Warn("caldex-list", LineTemplate("cannot read %s: %s"), {"CALDEX.DAT", "Permission denied"});
  Warn("caldex-list", "Drive D: is not mapped");
  const std::string long_path(3000, 'x');
  Warn("caldex-list", LineTemplate("%s"), {std::string_view(long_path)});
  dup2(saved, 2);
  close(saved);
  close(pipe_ends[1]);
  std::string written;
  char chunk[4096];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof(chunk))) > 0;)
    written.append(chunk, got);
  close(pipe_ends[0]);
  const std::string expected =
      "caldex-list: cannot read CALDEX.DAT: Permission denied\n"
      "caldex-list: Drive D: is not mapped\n";
  ASSERT_GE(written.size(), expected.size());
  EXPECT_EQ(written.substr(0, expected.size()), expected);
  const std::string cut = written.substr(expected.size());
  EXPECT_EQ(cut.size(), kMaxLineText);
  EXPECT_EQ(cut.back(), '\n');
  EXPECT_EQ(cut.substr(0, 13), "caldex-list: ");
}

}  // namespace
}  // namespace caldex
