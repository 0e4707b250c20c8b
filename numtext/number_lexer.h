// Scanning of number texts, kept apart from their conversion: the lexer
// finds the parts and the error position, the converters only compute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// An integer in ParseInt's syntax after the leading blanks: optional sign,
// then "$" and hexadecimal digits or decimal digits.
struct LexedInt {
  bool negative;
  std::uint32_t magnitude;  // decimal at most 2^31 - 1; hexadecimal any 32 bits
  std::size_t end;          // index after the last character used
  int errorPos;             // 1-based, 0 when the syntax held
};

// A real in ParseReal's syntax, leading blanks included.
struct LexedReal {
  bool negative;
  std::string_view integerDigits;
  std::string_view fractionDigits;
  std::int32_t exponent;  // the value after "E", 0 without one
  std::size_t end;
  int errorPos;
};

// Scans an integer starting at index start.
LexedInt LexInt(std::string_view text, std::size_t start);
// Skips leading blanks (code 32 only), then scans an integer.
LexedInt LexIntText(std::string_view text);
// Skips leading blanks, then scans a real.
LexedReal LexReal(std::string_view text);

// The 32-bit value of a scanned integer: hexadecimal wraps ('$FFFFFFFF' is -1).
std::int32_t LexedIntValue(const LexedInt& lexed);
