#include "lister/ansi_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace caldex {
namespace {

std::string RowText(const AnsiScreen& screen, size_t row) {
  std::string text;
  for (size_t c = 0; c < screen.row_length[row]; ++c) {
    text += static_cast<char>(screen.cells[row][c].byte);
  }
  return text;
}

TEST(AnsiScreen, WrapsAtColumn80AtOnceAndKeepsLineEnds) {
  static AnsiScreen screen;
  const std::string full(80, '=');
  // A row of exactly 80 characters and then a line end leaves an empty row,
  // as on a DOS screen.
  PaintAnsi(full + "next\r\nthird" + full.substr(0, 75) + "\r\nX", &screen);
  ASSERT_EQ(screen.rows, 5u);
  EXPECT_EQ(RowText(screen, 0), full);
  EXPECT_EQ(RowText(screen, 1), "next");
  EXPECT_EQ(RowText(screen, 2), "third" + full.substr(0, 75));
  EXPECT_EQ(RowText(screen, 3), "");
  EXPECT_EQ(RowText(screen, 4), "X");
}

TEST(AnsiScreen, ColourSequencesSetPcColours) {
  struct Case {
    std::string sequence;
    uint8_t fg;
    uint8_t bg;
  };
  const Case cases[] = {
      {"\x1b[0;1;36;40m", 11, 0}, {"\x1b[0;2;37;40m", 7, 0}, {"\x1b[0;1;31;40m", 12, 0},
      {"\x1b[0;1;34;40m", 9, 0},  {"\x1b[5;2;33;44m", 6, 9}, {"\x1b[1m", 15, 0},
      {"\x1b[31m\x1b[m", 7, 0},   {"\x1b[1;32;45m", 10, 5},  {"\x1b[2J\x1b[1;1H", 7, 0},
  };
  for (const Case& c : cases) {
    static AnsiScreen screen;
    PaintAnsi(c.sequence + "A", &screen);
    ASSERT_EQ(screen.row_length[0], 1) << c.sequence.substr(1);
    EXPECT_EQ(screen.cells[0][0].byte, 'A');
    EXPECT_EQ(screen.cells[0][0].fg, c.fg) << c.sequence.substr(1);
    EXPECT_EQ(screen.cells[0][0].bg, c.bg) << c.sequence.substr(1);
  }
}

TEST(AnsiScreen, EndlessLineFeedsStopAtTheLastRow) {
  static AnsiScreen screen;
  PaintAnsi(std::string(1000, '\n') + "lost", &screen);
  EXPECT_EQ(screen.rows, 0u);
  PaintAnsi(std::string(AnsiScreen::kMaxRows - 1, '\n') + "kept", &screen);
  EXPECT_EQ(screen.rows, AnsiScreen::kMaxRows);
}

}  // namespace
}  // namespace caldex
