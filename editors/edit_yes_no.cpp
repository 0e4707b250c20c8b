/*
 * Edits a flag in place, redrawing it after each key until a leave key comes.
 */
#include "console/console.h"
#include "editors/editor_keys.h"
#include "editors/editors.h"
#include "editors/line_editor.h"

namespace {

void ShowFlag(const FieldPlace& place, bool flag) { ShowInField(place, 0, flag ? "Yes" : "No"); }

void Apply(bool& flag, FlagCommand command) {
  switch (command) {
    case FlagCommand::Toggle: flag = !flag; break;
    case FlagCommand::Set: flag = true; break;
    case FlagCommand::Clear: flag = false; break;
    case FlagCommand::None: break;
  }
}

}  // namespace

void EditYesNo(bool& flag, int column, int row, const LeaveKeys& leave, std::uint8_t& exitKey) {
  // "Yes" is the longest value; the redraw blanks one column more.
  const FieldPlace place{4, column, row};
  ShowFlag(place, flag);
  for (;;) {
    PlaceCursor(column + 1, row + 1);
    const EditorKey key = ReadEditorKey();
    // The key acts on the flag before it is tested as a leave key, so one that is both changes the
    // flag and then leaves.
    Apply(flag, FlagCommandOf(key));
    // Without the blanks, "No" drawn over "Yes" would leave the "s" standing.
    ShowInField(place, 0, "    ");
    ShowFlag(place, flag);
    const std::uint8_t code = ExitCodeOf(key);
    if (leave[code]) {
      exitKey = code;
      return;
    }
  }
}
