// The watcher's plain journal lines: what a run writes comes out as text,
// one prefixed line per line, whatever escapes and bytes it held.
#include "watcher/line_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace caldex {
namespace {

// Feeds `chunks` one after another and returns what was written.
std::string Relay(const std::string& prefix, const std::vector<std::string>& chunks,
                  bool finish = true) {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  static LineRelay relay;
  relay.Start(prefix, fds[1]);
  for (const std::string& chunk : chunks) relay.Feed(chunk.data(), chunk.size());
  if (finish) relay.Finish();
  close(fds[1]);
  std::string out;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) out.append(buffer, got);
  close(fds[0]);
  return out;
}

TEST(LineRelayTest, TurnsARunsOutputIntoPlainPrefixedLines) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"plain lines", {"one\ntwo\n"}, "N1: one\nN1: two\n"},
      {"CR LF line ends, blank lines left out", {"one\r\n\r\n\ntwo\r\n"}, "N1: one\nN1: two\n"},
      {"colour and screen escapes",
       {"\x1b[2J\x1b[H\x1b[0;91;40mFile Error: X\n\x1b[K\x1b[0m"},
       "N1: File Error: X\n"},
      {"an escape split across reads", {"A\x1b", "[0;3", "1mB\n"}, "N1: AB\n"},
      {"two-byte escape and title command",
       {"\x1b"
        "7A\x1b]0;title\aB\x1b]2;t\x1b\\C\n"},
       "N1: ABC\n"},
      {"bell, backspace, DEL dropped; tab is a blank", {"a\a\b\x7f\tb\n"}, "N1: a b\n"},
      {"bytes above ASCII become ?", {"Z\xfcrich \xc3\xa9\n"}, "N1: Z?rich ??\n"},
      {"trailing blanks cut", {"text   \t\n"}, "N1: text\n"},
      {"last line without a line end", {"first\nlast"}, "N1: first\nN1: last\n"},
      {"line end inside a control sequence ends the line", {"a\x1b[12\nb\n"}, "N1: a\nN1: b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Relay("N1", c.chunks), c.want) << c.what;
}

TEST(LineRelayTest, PrefixIsPrintableAndLongLinesComeInPieces) {
  EXPECT_EQ(Relay("C:\\N\x1b[31m\xe9", {"x\n"}), "C:\\N?[31m?: x\n");
  const std::string long_line(kMaxLineText + 10, 'L');
  EXPECT_EQ(Relay("P", {long_line + "\n"}),
            "P: " + std::string(kMaxLineText, 'L') + "\nP: " + std::string(10, 'L') + "\n");
}

TEST(LineBuilderTest, JoinsPartsAndNumbersAndCutsAtCapacity) {
  LineBuilder line;
  line.Add("status ").AddNumber(0).Add(" ").AddNumber(-42).Add(" ").AddNumber(1234567890123L);
  EXPECT_EQ(line.view(), "status 0 -42 1234567890123");
  LineBuilder full;
  for (int i = 0; i < 2000; ++i) full.Add("ab");
  EXPECT_EQ(full.view().size(), kMaxLineText);
  LineBuilder printable;
  printable.AddPrintable(std::string("a\nb\x1b\xff", 5));
  EXPECT_EQ(printable.view(), "a?b??");
}

}  // namespace
}  // namespace caldex
