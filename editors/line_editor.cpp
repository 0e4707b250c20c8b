/*
 * Runs a one-line field editor on the console. EditLine draws the starting text, then turns each
 * key into a command that Apply carries out on a shared LineState. Each edit changes the caller's
 * string directly and redraws only from the place of the change, so string and screen must be
 * updated together.
 */
#include "editors/line_editor.h"

#include <cassert>

#include "console/console.h"

namespace {

// The cursor stays within 0..Length(s), which the insert and erase positions rely on; in a text
// longer than the field it may pass the width.
struct LineState {
  std::string& text;
  const FieldPlace& place;
  int cursor = 0;  // characters left of the cursor
  bool firstKey = true;
};

int Length(const LineState& s) { return static_cast<int>(s.text.size()); }

void InsertCharacter(LineState& s, char ch) {
  const int width = s.place.width;
  if (s.firstKey) {
    // The first character typed replaces the whole old value.
    s.text.clear();
    s.cursor = 0;
    ShowInField(s.place, 0, FillText(kFillCharacter, width));
  }
  if (s.cursor >= width) return;
  // A full field loses its last character to make room: at width 4, "ABCD" with x typed at 1
  // becomes "AxBC". A text already longer than the width skips this and grows until kMaxText cuts
  // it.
  if (Length(s) == width) s.text.pop_back();
  s.text.insert(s.text.begin() + s.cursor, ch);
  if (s.text.size() > kMaxText) s.text.resize(kMaxText);
  ShowInField(s.place, s.cursor, std::string_view(s.text).substr(s.cursor, width));
  ++s.cursor;
}

// Removes the character at index and redraws from there, one place left,
// with a fill character in the position freed at the end.
void RemoveCharacter(LineState& s, int index) {
  s.text.erase(s.text.begin() + index);
  ShowInField(s.place, index, s.text.substr(index) + kFillCharacter);
}

void RemoveToEnd(LineState& s) {
  const int removed = Length(s) - s.cursor;
  s.text.resize(s.cursor);
  ShowInField(s.place, s.cursor, FillText(kFillCharacter, removed));
}

void Apply(LineState& s, LineCommand command, char ch) {
  switch (command) {
    case LineCommand::Insert: InsertCharacter(s, ch); break;
    case LineCommand::Left:
      if (s.cursor > 0) --s.cursor;
      break;
    case LineCommand::Right:
      if (s.cursor < Length(s)) ++s.cursor;
      break;
    case LineCommand::Home: s.cursor = 0; break;
    case LineCommand::End: s.cursor = Length(s); break;
    case LineCommand::Delete:
      if (s.cursor < Length(s)) RemoveCharacter(s, s.cursor);
      break;
    case LineCommand::Backspace:
      // The decrement comes first, so the character left of the old cursor goes and the cursor
      // ends on the gap.
      if (s.cursor > 0) RemoveCharacter(s, --s.cursor);
      break;
    case LineCommand::DeleteToEnd: RemoveToEnd(s); break;
    case LineCommand::None: break;
  }
}

}  // namespace

void ShowInField(const FieldPlace& place, int offset, std::string_view text) {
  PlaceCursor(place.column + 1 + offset, place.row + 1);
  WriteText(text);
}

std::uint8_t EditLine(std::string& text, const FieldPlace& place, CharacterSet accepted,
                      const LeaveKeys& leave) {
  assert(place.width >= 0 && place.width <= static_cast<int>(kMaxText));
  LineState s{text, place};
  ShowInField(place, 0, text + FillText(kFillCharacter, place.width - Length(s)));
  for (;;) {
    PlaceCursor(place.column + 1 + s.cursor, place.row + 1);
    const EditorKey key = ReadEditorKey();
    Apply(s, LineCommandOf(key, accepted), static_cast<char>(key.code));
    // Cleared by ignored keys too, so a later character is inserted into the old text instead of
    // replacing it.
    s.firstKey = false;
    const std::uint8_t code = ExitCodeOf(key);
    // Tested after Apply, and nothing is restored: whichever key leaves, the edits remain in text.
    if (leave[code]) return code;
  }
}
