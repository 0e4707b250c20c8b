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

// A control code: Ctrl with a capital letter gives 1..26.
constexpr std::uint8_t Ctrl(char letter) { return static_cast<std::uint8_t>(letter - '@'); }

enum class LineCommand {
  None,
  Insert,       // an accepted character
  Left,         // Ctrl-S (19), or the left arrow
  Right,        // Ctrl-D (4), or the right arrow
  Home,         // Ctrl-A (1)
  End,          // Ctrl-F (6)
  Delete,       // Ctrl-G (7), or DEL: the character under the cursor
  Backspace,    // 8 or 127: the character left of the cursor
  DeleteToEnd,  // Ctrl-Y (25)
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
