/*
 * Keeps a copy of the terminal's window in step with what is drawn, and turns that copy back into
 * terminal bytes. A clear sets the size and blanks the cells, text and cursor moves then update
 * them, and the redraw reads the result without changing it. A wrap is put off until the next
 * character, so pendingWrap counts as part of the cursor's position throughout.
 */
#include "console/screen_shadow.h"

#include <algorithm>
#include <cstdio>

#include "console/escape_sequences.h"

namespace {

void ScrollUp(ScreenShadow& shadow) {
  // Rows are copied from the top down, so each is read before it is overwritten; with one row only
  // the blanking below runs.
  for (int r = 0; r + 1 < shadow.rows; ++r) std::copy_n(shadow.cells[r + 1], kShadowColumns, shadow.cells[r]);
  std::fill_n(shadow.cells[shadow.rows - 1], kShadowColumns, ShadowCell{});
}

std::string CursorTo(int column, int row) {
  char sequence[16];
  const int length = std::snprintf(sequence, sizeof sequence, "\x1b[%d;%dH", row, column);
  return std::string(sequence, static_cast<std::size_t>(length));
}

}  // namespace

void ShadowClear(ScreenShadow& shadow, int rows, const Pen& pen) {
  shadow.rows = std::clamp(rows, 1, kShadowRows);
  for (auto& row : shadow.cells) std::fill_n(row, kShadowColumns, ShadowCell{});
  shadow.clearPen = pen;
  shadow.column = shadow.row = 1;
  shadow.pendingWrap = false;
  shadow.deepestRow = 1;
}

void ShadowPlace(ScreenShadow& shadow, int column, int row) {
  shadow.column = column;
  shadow.row = row;
  shadow.pendingWrap = false;
  shadow.deepestRow = std::max(shadow.deepestRow, row);
}

void ShadowText(ScreenShadow& shadow, std::uint8_t byte, const Pen& pen) {
  // In a 25-row window with column 80 of row 25 just filled, the next character scrolls the window
  // and lands in column 1 of row 25.
  if (shadow.pendingWrap) {
    shadow.pendingWrap = false;
    shadow.column = 1;
    if (shadow.row == shadow.rows) {
      ScrollUp(shadow);
    } else {
      ++shadow.row;
    }
    shadow.deepestRow = std::max(shadow.deepestRow, shadow.row);
  }
  // ShadowPlace stores positions unchecked; outside the window nothing is recorded, but the cursor
  // step below still runs.
  if (shadow.row >= 1 && shadow.row <= shadow.rows && shadow.column >= 1 && shadow.column <= kShadowColumns) {
    shadow.cells[shadow.row - 1][shadow.column - 1] = {byte, pen, true};
  }
  if (shadow.column < kShadowColumns) {
    ++shadow.column;
  } else {
    shadow.pendingWrap = true;
  }
}

void ShadowBackspace(ScreenShadow& shadow) {
  if (shadow.pendingWrap) {
    shadow.pendingWrap = false;
  } else if (shadow.column > 1) {
    --shadow.column;
  }
}

std::string ShadowRedraw(const ScreenShadow& shadow, const Pen& pen, std::string (*showByte)(std::uint8_t),
                         std::string (*penBytes)(const Pen&)) {
  std::string out = penBytes(shadow.clearPen);
  out += kClearScreen;
  Pen drawn = shadow.clearPen;
  for (int r = 1; r <= shadow.rows; ++r) {
    bool placed = false;  // the terminal's cursor is at the next cell
    for (int c = 1; c <= kShadowColumns; ++c) {
      const ShadowCell& cell = shadow.cells[r - 1][c - 1];
      if (!cell.written) {
        placed = false;
        // A gap needs a new cursor move: with columns 3, 4 and 7 written, moves go out before 3
        // and 7 only.
        continue;
      }
      if (!placed) out += CursorTo(c, r);
      placed = true;
      if (!(cell.pen == drawn)) {
        out += penBytes(cell.pen);
        drawn = cell.pen;
      }
      out += showByte(cell.byte);
    }
  }
  // The cursor as it was, waiting in the last column when a character went
  // there: that character is drawn once more to put the terminal in the
  // same state.
  if (shadow.pendingWrap) {
    const ShadowCell& last = shadow.cells[shadow.row - 1][kShadowColumns - 1];
    out += CursorTo(kShadowColumns, shadow.row);
    out += penBytes(last.pen);
    out += showByte(last.byte);
  } else {
    out += CursorTo(shadow.column, shadow.row);
  }
  out += penBytes(pen);
  out += shadow.cursorHidden ? kHideCursor : kShowCursor;
  return out;
}
