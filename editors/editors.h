// One-line field editors: each owns the keyboard and its screen field until a
// key from LeaveKeys arrives, and hands that key back.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "real6/real6.h"

using LeaveKeys = std::bitset<256>;

inline constexpr char kFillCharacter = '_';

// n copies of ch; n below 0 gives the empty text; at most 80 characters.
std::string FillText(char ch, int n);

// Field positions c, r are 0-based: the field starts at console column c + 1,
// row r + 1, and runs over width columns.
void EditText(std::string& text, int width, int column, int row, const LeaveKeys& leave,
              std::uint8_t& exitKey);
void EditReal(Real6& value, int width, int column, int row, const LeaveKeys& leave,
              std::uint8_t& exitKey);
void EditInt(std::int16_t& value, int width, int column, int row, const LeaveKeys& leave,
             std::uint8_t& exitKey);
void EditYesNo(bool& flag, int column, int row, const LeaveKeys& leave, std::uint8_t& exitKey);
