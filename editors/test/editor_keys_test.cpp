// Key meanings of the editors, without a terminal.
#include "editors/editor_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EditorKeys, ExitCodes) {
  struct Row {
    EditorKey key;
    std::uint8_t exit;
  };
  const Row rows[] = {
      {{13, false}, 13},  {{27, false}, 27},
      {{5, false}, 5},    {{24, false}, 24},  // typed as codes, as the arrows give them
      {{'A', false}, 'A'}, {{0x3A, true}, 5},  // up
      {{0x3D, true}, 24},                     // down
      // The other extended keys do their editing and end with 0, whatever LeaveKeys holds.
      {{0x3B, true}, 0}, {{0x3C, true}, 0}, {{0x39, true}, 0}, {{0x62, true}, 0}, {{13, true}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.key.code) + (r.key.extended ? " after 0" : ""));
    EXPECT_EQ(ExitCodeOf(r.key), r.exit);
  }
}

TEST(EditorKeys, NumberCharacters) {
  const std::string accepted = "0123456789+-.E";
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE(code);
    const bool wanted = code != 0 && accepted.find(static_cast<char>(code)) != std::string::npos;
    EXPECT_EQ(Accepts(CharacterSet::Number, static_cast<std::uint8_t>(code)), wanted);
    EXPECT_EQ(Accepts(CharacterSet::Printable, static_cast<std::uint8_t>(code)), code >= 32 && code <= 126);
  }
}

TEST(EditorKeys, ExtendedCodesAreNotCharacters) {
  // 0 followed by 'E' (45h) or '8' (38h) is a key without a character, not typed text.
  EXPECT_EQ(LineCommandOf({'E', true}, CharacterSet::Number), LineCommand::None);
  EXPECT_EQ(LineCommandOf({'8', true}, CharacterSet::Printable), LineCommand::None);
  EXPECT_EQ(FlagCommandOf({'Y', true}), FlagCommand::None);
  EXPECT_EQ(FlagCommandOf({' ', true}), FlagCommand::None);
}

}  // namespace
