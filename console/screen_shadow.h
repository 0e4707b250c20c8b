// The window as the terminal shows it: every cell's byte and look, the
// cursor, and the look the window was last cleared with, kept as the
// console draws, so that the window can be drawn again byte for byte the
// same. It follows the terminal's own rules: a character in the last column
// leaves the cursor there until the next one, which goes to the next row,
// and one past the last row scrolls the window up (the row that comes in
// is taken as cleared with the clear's look; the window never scrolls in
// the form or the run).
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kShadowColumns = 80;
inline constexpr int kShadowRows = 31;  // the most any line mode has

// How text is drawn: the colour number (-1 the terminal's own), reverse,
// blink.
struct Pen {
  int colour = -1;
  bool reverse = false;
  bool blink = false;
  bool operator==(const Pen&) const = default;
};

struct ShadowCell {
  std::uint8_t byte = ' ';
  Pen pen = {};
  bool written = false;  // false: as the last clear left it
};

struct ScreenShadow {
  ShadowCell cells[kShadowRows][kShadowColumns] = {};
  int rows = 25;
  int column = 1;  // 1-based, as PlaceCursor
  int row = 1;
  bool pendingWrap = false;  // a character went into the last column
  Pen clearPen = {};
  bool cursorHidden = false;
  int deepestRow = 1;  // the lowest row drawn on or moved to since the clear
};

// ESC [ H ESC [ 2 J with pen in force, in a window of rows rows.
void ShadowClear(ScreenShadow& shadow, int rows, const Pen& pen);
void ShadowPlace(ScreenShadow& shadow, int column, int row);
void ShadowText(ScreenShadow& shadow, std::uint8_t byte, const Pen& pen);
void ShadowBackspace(ScreenShadow& shadow);

// The bytes that draw the shadow on a cleared alternate screen: the clear
// with its look, every written cell with its own, then the cursor, its
// visibility and the pen in force. showByte gives a cell's bytes as
// WriteText shows them; penBytes a pen's rendition sequence.
std::string ShadowRedraw(const ScreenShadow& shadow, const Pen& pen, std::string (*showByte)(std::uint8_t),
                         std::string (*penBytes)(const Pen&));
