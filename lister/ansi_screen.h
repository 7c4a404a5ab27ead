// What an 80-column PC terminal shows for an ANSI bulletin: a grid of cells,
// each a code page 437 byte in a foreground and a background colour (PC
// colours 0-15). The terminal wraps at column 80 at once, as ANSI.SYS does,
// which is what the bulletin's box rows, 80 characters without a line end,
// count on. ESC "[" ... "m" sets the colours; other escape sequences are
// consumed without effect. CR returns to column 0, LF moves down a row, and
// every other byte is shown as its character. Rows past kMaxRows are dropped.
#ifndef CALDEX_LISTER_ANSI_SCREEN_H_
#define CALDEX_LISTER_ANSI_SCREEN_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace caldex {

struct ScreenCell {
  uint8_t byte = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
};

struct AnsiScreen {
  static constexpr size_t kColumns = 80;
  static constexpr size_t kMaxRows = 128;
  ScreenCell cells[kMaxRows][kColumns];
  uint8_t row_length[kMaxRows] = {};  // cells written in each row, from column 0
  size_t rows = 0;                    // up to the last row that holds anything
};

// Paints `bytes` onto a blank screen, starting at the top left corner in
// light grey on black.
void PaintAnsi(std::string_view bytes, AnsiScreen* screen);

}  // namespace caldex

#endif  // CALDEX_LISTER_ANSI_SCREEN_H_
