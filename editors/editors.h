// One-line field editors: each owns the keyboard and its screen field until a
// key from LeaveKeys arrives, and hands that key back.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "console/console.h"
#include "real6/real6.h"

using LeaveKeys = std::bitset<256>;

// Exit codes, the codes an editor hands back in exitKey (and that LeaveKeys
// holds): a plain key's code as NextKey gives it; the up and down arrows
// (kExtendedPrefix, then kExtendedUp or kExtendedDown) as 5 and 24, any other
// key without a character as 0.
inline constexpr std::uint8_t kExitUp = 5;
inline constexpr std::uint8_t kExitDown = 24;
inline constexpr std::uint8_t kExitTab = kKeyTab;
inline constexpr std::uint8_t kExitReturn = kKeyReturn;
inline constexpr std::uint8_t kExitEscape = kKeyEscape;

// Field positions c, r are 0-based: the field starts at console column c + 1,
// row r + 1, and runs over width columns.
void EditText(std::string& text, int width, int column, int row, const LeaveKeys& leave,
              std::uint8_t& exitKey);
void EditReal(Real6& value, int width, int column, int row, const LeaveKeys& leave,
              std::uint8_t& exitKey);
void EditInt(std::int16_t& value, int width, int column, int row, const LeaveKeys& leave,
             std::uint8_t& exitKey);
void EditYesNo(bool& flag, int column, int row, const LeaveKeys& leave, std::uint8_t& exitKey);
