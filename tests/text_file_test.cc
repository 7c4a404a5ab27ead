#include "updater/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace caldex {
namespace {

std::vector<std::string> ReadAllLines(const std::string& bytes, size_t lines, size_t capacity) {
  TextReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<std::string> result;
  for (size_t i = 0; i < lines; ++i) {
    char line[256];
    result.emplace_back(line, reader.ReadLine(line, capacity));
  }
  return result;
}

TEST(TextReader, LineEnds) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\nc", {"a", "b", "c", ""}},
      {"bare CR", "a\rb\rc\r", {"a", "b", "c", ""}},
      {"bare LF", "a\nb\nc\n", {"a", "b", "c", ""}},
      {"CR then LF is one end", "a\r\n\nb", {"a", "", "b", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b", ""}},
      {"byte 26 ends the file",
       std::string("a\r\nb\x1a"
                   "c\r\nd"),
       {"a", "b", "", ""}},
      {"NUL bytes are characters",
       std::string("a\0b\r\n", 5),
       {std::string("a\0b", 3), "", "", ""}},
      {"empty file", "", {"", "", "", ""}},
      {"no line end at all", "abc", {"abc", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAllLines(c.bytes, 4, 200), c.lines) << c.name;
}

TEST(TextReader, LongLinesAreCutAndTheRestSkipped) {
  // Lines longer than the reader's buffer are skipped across refills.
  const std::string huge(100000, 'x');
  const std::string bytes = "0123456789\r\n" + huge + "\r\nnext\r\n";
  EXPECT_EQ(ReadAllLines(bytes, 3, 5), (std::vector<std::string>{"01234", "xxxxx", "next"}));
}

TEST(TextReader, CrLfSplitAcrossBufferRefill) {
  // The CR is the last byte of the first buffer fill, its LF the first of the next.
  std::string bytes(16383, 'a');
  bytes += "\r\nsecond\r\n";
  const auto lines = ReadAllLines(bytes, 3, 10);
  EXPECT_EQ(lines[1], "second");
  EXPECT_EQ(lines[2], "");
}

}  // namespace
}  // namespace caldex
