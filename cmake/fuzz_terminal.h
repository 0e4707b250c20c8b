// A terminal in memory behind the console's system-call seam, for the fuzz
// targets (library isoliner_fuzz_terminal, apart from the fuzz targets since
// the console's seam and the text files' seam cannot share one source): keys come one byte per read from a script (then Returns without
// end, up to a limit, so that a program waiting for more keys than given
// still ends), and what the console sends is played onto an 80 x 25 screen
// that records every cell drawn.
#pragma once

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "cmake/fuzz_check.h"

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;

// The screen as an xterm shows the console's output (only what the console
// sends: cursor positioning, erase, attributes, text and BEL, BS, HT, LF,
// CR). Each write of a printable cell is recorded in the drawing box.
struct FuzzScreen {
  char cells[kScreenRows + 1][kScreenColumns + 1] = {};  // 1-based; 0: never drawn
  int row = 1;
  int column = 1;
  // The box of cells drawn since ResetBox (an empty box: firstRow 0).
  int firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
  bool beyondRightEdge = false;  // a character written past column 80

  // The sequence or UTF-8 character under way.
  char held[32] = {};
  int heldLength = 0;

  void ResetBox() {
    firstRow = lastRow = firstColumn = lastColumn = 0;
    beyondRightEdge = false;
  }

  void Draw(char ch) {
    if (column > kScreenColumns) {
      beyondRightEdge = true;
      return;
    }
    cells[row][column] = ch;
    if (firstRow == 0) {
      firstRow = lastRow = row;
      firstColumn = lastColumn = column;
    }
    firstRow = std::min(firstRow, row);
    lastRow = std::max(lastRow, row);
    firstColumn = std::min(firstColumn, column);
    lastColumn = std::max(lastColumn, column);
    ++column;
  }

  void Control(unsigned char byte) {
    switch (byte) {
      case 8: column = std::max(1, column - 1); break;
      case 9: column = std::min(kScreenColumns, (column - 1) / 8 * 8 + 9); break;
      case 10: row = std::min(kScreenRows, row + 1); break;
      case 13: column = 1; break;
      default: break;  // BEL
    }
  }

  // A whole CSI sequence in held: ESC [ parameters final.
  void Sequence() {
    const char final = held[heldLength - 1];
    int numbers[2] = {0, 0};
    int count = 0;
    for (int k = 2; k < heldLength - 1; ++k) {
      if (held[k] == ';' && count < 1) {
        ++count;
      } else if (held[k] >= '0' && held[k] <= '9') {
        numbers[count] = numbers[count] * 10 + (held[k] - '0');
      }
    }
    if (final == 'H') {
      row = std::clamp(numbers[0], 1, kScreenRows);
      column = std::clamp(numbers[1], 1, kScreenColumns);
    } else if (final == 'J') {
      for (auto& line : cells) std::fill(std::begin(line), std::end(line), ' ');
    }
  }

  void Feed(std::string_view bytes) {
    for (const char ch : bytes) {
      const auto byte = static_cast<unsigned char>(ch);
      if (heldLength > 0) {
        held[heldLength++] = ch;
        const bool csi = held[0] == '\x1b';
        FUZZ_CHECK(heldLength < static_cast<int>(sizeof held));
        if (csi && heldLength == 2) {
          FUZZ_CHECK(ch == '[');  // the console sends CSI sequences only
        } else if (csi && byte >= 0x40 && byte <= 0x7E) {
          Sequence();
          heldLength = 0;
        } else if (!csi) {
          FUZZ_CHECK(byte >= 0x80 && byte <= 0xBF);  // a two-byte UTF-8 character
          Draw(static_cast<char>(0x80));               // one cell, whatever it shows
          heldLength = 0;
        }
      } else if (byte == 0x1b || byte == 0xC2 || byte == 0xC3) {
        held[heldLength++] = ch;
      } else if (byte >= 32 && byte < 127) {
        Draw(ch);
      } else {
        FUZZ_CHECK(byte == 7 || byte == 8 || byte == 9 || byte == 10 || byte == 13);
        Control(byte);
      }
    }
  }

  // The cells of row from column on, count of them (0 for never drawn).
  std::string_view Cells(int atRow, int fromColumn, int count) const {
    return std::string_view(&cells[atRow][fromColumn], static_cast<std::size_t>(count));
  }
};

struct FuzzTerminal {
  std::string_view keys;
  std::size_t next = 0;
  int returnsGiven = 0;
  int returnsAllowed = 0;  // Returns after the script before the target gives up
  FuzzScreen screen;
  std::function<void()> atKeyWait;  // called before every key byte is read
};

extern FuzzTerminal gTerminal;

// A fresh console on the memory terminal, with keys as its script.
void UseFuzzTerminal(std::string_view keys, int returnsAllowed);
// Sends what the console still holds, as its next key wait would.
void FlushFuzzTerminal();
