// The editing loop shared by the text, real and integer editors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editors/editor_keys.h"
#include "editors/editors.h"

// The most characters a text under edit holds, and the widest field.
inline constexpr std::size_t kMaxText = 80;

// Marks the free part of a field while it is edited.
inline constexpr char kFillCharacter = '_';

// n copies of ch; n below 0 gives the empty text; at most kMaxText characters.
std::string FillText(char ch, int n);

struct FieldPlace {
  int width;   // columns of the field; 0..80
  int column;  // 0-based: the field starts at console column column + 1
  int row;     // 0-based: console row row + 1
};

// Writes text from the field's offset-th column on.
void ShowInField(const FieldPlace& place, int offset, std::string_view text);

// Shows text followed by fill characters over the rest of the field, then
// edits it key by key until a key whose exit code is in leave; returns that
// code. text never grows beyond 80 characters.
std::uint8_t EditLine(std::string& text, const FieldPlace& place, CharacterSet accepted,
                      const LeaveKeys& leave);
