// Keys as the editors see them: the console's 0-prefix resolved into one
// record, and what each key means to a line editor and to the Yes/No editor.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "editors/editors.h"

// One key press: a plain code, or (extended) the code that followed a 0.
struct EditorKey {
  std::uint8_t code;
  bool extended;
};

// Reads one key through NextKey, and a second code after a 0.
EditorKey ReadEditorKey();

// The code handed back as ExitKey and checked against LeaveKeys: a plain key
// as typed; after a 0, up gives kExitUp, down kExitDown and every other
// code 0.
std::uint8_t ExitCodeOf(EditorKey key);

enum class LineCommand {
  None,
  Insert,       // an accepted character
  Left,         // 19, or the left arrow
  Right,        // 4, or the right arrow
  Home,         // 1
  End,          // 6
  Delete,       // 7, or DEL: the character under the cursor
  Backspace,    // 8 or 127: the character left of the cursor
  DeleteToEnd,  // 25
};

// Which characters a line editor takes as typed text.
enum class CharacterSet {
  Printable,  // 32..126
  Number,     // 0-9 + - . E
};

bool Accepts(CharacterSet set, std::uint8_t code);
LineCommand LineCommandOf(EditorKey key, CharacterSet set);

enum class FlagCommand { None, Toggle, Set, Clear };

// Blank and the left/right arrows toggle; Y y T t set; N n F f clear.
FlagCommand FlagCommandOf(EditorKey key);
