#include "lister/ansi_screen.h"

#include "common/console.h"

namespace caldex {
namespace {

constexpr char kEsc = 27;

// The PC colour number of ANSI colour 0-7. The map from PC to ANSI numbers
// only swaps blue with red and cyan with yellow, so it is its own inverse.
uint8_t PcColourOfAnsi(unsigned ansi) {
  return AnsiColorNumber(static_cast<uint8_t>(ansi));
}

struct Cursor {
  size_t row = 0;
  size_t column = 0;
  uint8_t fg = 7;
  uint8_t bg = 0;
};

void ApplyGraphicsParameter(unsigned parameter, Cursor* cursor) {
  if (parameter == 0) {
    cursor->fg = 7;
    cursor->bg = 0;
  } else if (parameter == 1) {
    cursor->fg |= 8;
  } else if (parameter == 2 || parameter == 22) {
    cursor->fg &= 7;
  } else if (parameter == 5) {
    cursor->bg |= 8;
  } else if (parameter == 25) {
    cursor->bg &= 7;
  } else if (parameter >= 30 && parameter <= 37) {
    cursor->fg = static_cast<uint8_t>((cursor->fg & 8) | PcColourOfAnsi(parameter - 30));
  } else if (parameter >= 40 && parameter <= 47) {
    cursor->bg = static_cast<uint8_t>((cursor->bg & 8) | PcColourOfAnsi(parameter - 40));
  }
}

// Consumes the escape sequence that starts at bytes[i] (the ESC); returns
// the index after it.
size_t ApplyEscape(std::string_view bytes, size_t i, Cursor* cursor) {
  ++i;
  if (i >= bytes.size() || bytes[i] != '[') return i;
  ++i;
  unsigned parameters[16];
  size_t count = 0;
  unsigned value = 0;
  bool has_value = false;
  for (; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c >= '0' && c <= '9') {
      if (value < 1000) value = value * 10 + static_cast<unsigned>(c - '0');
      has_value = true;
    } else if (c == ';') {
      if (count < 16) parameters[count++] = has_value ? value : 0;
      value = 0;
      has_value = false;
    } else if (c >= 0x40 && c <= 0x7E) {
      if (c == 'm') {
        if (count < 16) parameters[count++] = has_value ? value : 0;
        for (size_t p = 0; p < count; ++p) ApplyGraphicsParameter(parameters[p], cursor);
      }
      return i + 1;
    } else if (c < 0x20 || c > 0x3F) {
      return i;  // not a control sequence after all: the byte is shown
    }
  }
  return i;
}

}  // namespace

void PaintAnsi(std::string_view bytes, AnsiScreen* screen) {
  *screen = AnsiScreen();
  Cursor cursor;
  size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    if (c == kEsc) {
      i = ApplyEscape(bytes, i, &cursor);
      continue;
    }
    ++i;
    if (c == '\r') {
      cursor.column = 0;
      continue;
    }
    if (c == '\n') {
      ++cursor.row;
      continue;
    }
    if (cursor.row >= AnsiScreen::kMaxRows) continue;
    ScreenCell& cell = screen->cells[cursor.row][cursor.column];
    cell.byte = static_cast<uint8_t>(c);
    cell.fg = cursor.fg;
    cell.bg = cursor.bg;
    if (screen->row_length[cursor.row] <= cursor.column) {
      screen->row_length[cursor.row] = static_cast<uint8_t>(cursor.column + 1);
    }
    if (screen->rows <= cursor.row) screen->rows = cursor.row + 1;
    if (++cursor.column == AnsiScreen::kColumns) {
      cursor.column = 0;
      ++cursor.row;
    }
  }
}

}  // namespace caldex
