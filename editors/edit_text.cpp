#include <algorithm>

#include "console/console.h"
#include "editors/editors.h"
#include "editors/line_editor.h"

std::string FillText(char ch, int n) { return std::string(std::clamp(n, 0, static_cast<int>(kMaxText)), ch); }

void EditText(std::string& text, int width, int column, int row, const LeaveKeys& leave,
              std::uint8_t& exitKey) {
  const FieldPlace place{width, column, row};
  exitKey = EditLine(text, place, CharacterSet::Printable, leave);
  // The fill characters go; the text itself is kept as typed, blanks included.
  const int length = static_cast<int>(text.size());
  ShowInField(place, length, FillText(' ', width - length));
}
