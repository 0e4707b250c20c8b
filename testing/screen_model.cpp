/*
 * Replays terminal output onto a grid of 25 rows by 80 columns, so that tests can read the screen
 * as text. The constructor walks the bytes, draws printable ones and hands escape sequences to
 * Control, which collects the numbers and lets Apply move the cursor or clear.
 */
#include "testing/testing.h"

ScreenModel::ScreenModel(const std::string& bytes) : cells_(25, std::string(80, ' ')) {
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const char c = bytes[k];
    if (c == '\x1b' && k + 1 < bytes.size() && bytes[k + 1] == '[') {
      // Control returns the index of the final byte, and the loop's own step moves past it.
      k = Control(bytes, k + 2);
    } else if (c == '\r') {
      column_ = 0;
    } else if (c == '\n') {
      if (row_ < 24) ++row_;
    } else if (static_cast<unsigned char>(c) >= 32) {
      // No wrapping: characters beyond column 80 are dropped while the column counts on.
      if (column_ < 80) cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
      ++column_;
    }
  }
}

std::string ScreenModel::Row(int r) const {
  std::string text = cells_[static_cast<std::size_t>(r - 1)];
  // On a blank row npos + 1 wraps to 0, and the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::size_t ScreenModel::Control(const std::string& bytes, std::size_t k) {
  const bool privateMode = k < bytes.size() && bytes[k] == '?';
  if (privateMode) ++k;
  std::vector<int> numbers(1, 0);
  for (; k < bytes.size(); ++k) {
    const char c = bytes[k];
    if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    } else if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '@' && c <= '~') {
      Apply(c, numbers, privateMode);
      return k;
    }
  }
  return k;
}

void ScreenModel::Apply(char final, const std::vector<int>& n, bool privateMode) {
  if (privateMode) return;
  if (final == 'H' || final == 'f') {
    // From 1-based to 0-based: 5;12H gives row 4, column 11.
    row_ = n[0] > 0 ? n[0] - 1 : 0;
    column_ = n.size() > 1 && n[1] > 0 ? n[1] - 1 : 0;
  } else if (final == 'J' && n[0] == 2) {
    for (std::string& line : cells_) line.assign(80, ' ');
  }
}
