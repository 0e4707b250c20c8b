/*
 * Edits a number as text: the value is formatted to the field's width, handed to the line editor,
 * parsed and stored.
 */
#include "editors/editors.h"
#include "editors/line_editor.h"
#include "numtext/numtext.h"

void EditReal(Real6& value, int width, int column, int row, const LeaveKeys& leave,
              std::uint8_t& exitKey) {
  const FieldPlace place{width, column, row};
  std::string text = FormatReal(FromReal6(value), width);
  exitKey = EditLine(text, place, CharacterSet::Number, leave);
  const RealParse parsed = ParseReal(text);
  // An invalid entry is stored as 0, without a message.
  value = ToReal6(parsed.errorPos == 0 ? parsed.value : 0.0L);
  // Formatting the stored value again replaces the typed text, so the user sees what was kept, a 0
  // after an invalid entry included.
  ShowInField(place, 0, FormatReal(FromReal6(value), width));
}

void EditInt(std::int16_t& value, int width, int column, int row, const LeaveKeys& leave,
             std::uint8_t& exitKey) {
  const FieldPlace place{width, column, row};
  std::string text = FormatInt(value, width);
  exitKey = EditLine(text, place, CharacterSet::Number, leave);
  const IntParse parsed = ParseInt(text);
  value = parsed.errorPos == 0 ? Low16(parsed.value) : 0;
  ShowInField(place, 0, FormatInt(value, width));
}
