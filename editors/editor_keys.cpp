/*
 * Turns console codes into key records and maps each record to an exit code or an editing command.
 * The extended flag is tested before the code itself, because a second code may have the same
 * number as a plain character.
 */
#include "editors/editor_keys.h"

#include "console/console.h"

EditorKey ReadEditorKey() {
  const std::uint8_t code = NextKey();
  if (code != kExtendedPrefix) return {code, false};
  return {NextKey(), true};
}

// A plain 5 or 24 gives the same exit code as the up or down arrow, so callers cannot tell them
// apart.
std::uint8_t ExitCodeOf(EditorKey key) {
  if (!key.extended) return key.code;
  if (key.code == kExtendedUp) return kExitUp;
  if (key.code == kExtendedDown) return kExitDown;
  return 0;
}

// The printable range stops at 126, which leaves 127 free to act as a backspace in LineCommandOf.
bool Accepts(CharacterSet set, std::uint8_t code) {
  if (set == CharacterSet::Printable) return code >= 32 && code <= 126;
  // Capital E only: the field shows what ParseReal and ParseInt are given.
  return (code >= '0' && code <= '9') || code == '+' || code == '-' || code == '.' || code == 'E';
}

namespace {

LineCommand ExtendedLineCommand(std::uint8_t code) {
  switch (code) {
    case kExtendedLeft: return LineCommand::Left;
    case kExtendedRight: return LineCommand::Right;
    case kExtendedDelete: return LineCommand::Delete;
    default: return LineCommand::None;
  }
}

}  // namespace

LineCommand LineCommandOf(EditorKey key, CharacterSet set) {
  if (key.extended) return ExtendedLineCommand(key.code);
  // Text is tested first, but no control code below belongs to either set, so none is lost to
  // insertion. A character outside the set, such as a small e in a number, ends as None.
  if (Accepts(set, key.code)) return LineCommand::Insert;
  switch (key.code) {
    case Ctrl('S'): return LineCommand::Left;
    case Ctrl('D'): return LineCommand::Right;
    case Ctrl('A'): return LineCommand::Home;
    case Ctrl('F'): return LineCommand::End;
    case Ctrl('G'): return LineCommand::Delete;
    case kKeyBackspace:
    case kKeyRubout: return LineCommand::Backspace;
    case Ctrl('Y'): return LineCommand::DeleteToEnd;
    default: return LineCommand::None;
  }
}

FlagCommand FlagCommandOf(EditorKey key) {
  if (key.extended) {
    const bool sideways = key.code == kExtendedLeft || key.code == kExtendedRight;
    return sideways ? FlagCommand::Toggle : FlagCommand::None;
  }
  switch (key.code) {
    case ' ': return FlagCommand::Toggle;
    case 'Y':
    case 'y':
    case 'T':
    case 't': return FlagCommand::Set;
    case 'N':
    case 'n':
    case 'F':
    case 'f': return FlagCommand::Clear;
    default: return FlagCommand::None;
  }
}
