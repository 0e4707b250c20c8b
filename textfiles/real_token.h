// Number tokens read straight from a text buffer: the common forms
// ('-8.414709848E-01', '12', '.5') scanned and converted in one pass, every
// other text handed to ParseReal, so that the results are always ParseReal's.
// Values travel as stored values held in doubles (Real6ToDouble).
#pragma once

#include <cstddef>
#include <cstdint>

#include "textfiles/textfiles.h"

// What a TextReader remembers of the last short line (fewer than 64
// characters) all of whose numbers were plain, valid whatever their digits:
// a line with separators, digits and other characters in the same places
// holds valid numbers only, and only the one kept needs reading, from where
// its parts lie.
struct ShortLineShape {
  int length = -1;  // none yet
  std::uint64_t separators = 0;
  std::uint64_t digits = 0;
  char text[64] = {};
  int column = 0;  // the position of the number kept, counted from 1
  bool kept = false;  // the line has a number there, from tokenStart to tokenEnd
  int tokenStart = 0;
  int tokenEnd = 0;
  bool negative = false;
  bool negativeExponent = false;
  // First character and count of its integer, fraction and exponent digits.
  int integerStart = 0;
  int integerDigits = 0;
  int fractionStart = 0;
  int fractionDigits = 0;
  int exponentStart = 0;
  int exponentDigits = 0;
};

struct RealToken {
  const char* end;  // after the token's last character
  bool valid;       // ParseReal accepts the token's first capacity characters
  // [sign] digits [. digits] [E|e [sign] 1 to 3 digits], shorter than 64:
  // valid whatever its digits (an exponent of 3 digits is within range and
  // cannot overflow). Only the classified scan tells.
  bool plain;
  double value;  // with keep and valid: Real6ToDouble(ToReal6(their value)); else 0
};

// The token at p: the run of characters above code 32, which must end before
// a character of code 32 or less (a line's CR, say) that can be read. The
// value is computed only with keep.
RealToken ScanRealToken(const char* p, std::size_t capacity, bool keep);

// Lines of fewer than 64 characters are classified in one go: bit i of each
// mask is for character i from the line's start.
inline constexpr int kShortLine = 64;
struct LineClasses {
  std::uint64_t separators;  // code 32 or less
  std::uint64_t digits;      // '0' .. '9'
  std::uint64_t marks;       // the end-of-file mark, code 26
};

// Requires 64 readable bytes from line.
LineClasses ClassifyLine(const char* line);

// The token from character start to end of a classified line (a run of
// characters above 32, end < 64), as ScanRealToken reads it.
RealToken ScanClassifiedToken(const char* line, const LineClasses& classes, int start, int end, bool keep);

// True when a classified line of length characters (fewer than 64) has the
// shape remembered in shape for column: then all its numbers are plain and
// its kept number's parts lie where shape says.
bool FitsShortLineShape(const char* line, int length, const LineClasses& classes, int column, const ShortLineShape& shape);

// The numbers of a classified line of length characters (fewer than 64, no
// end-of-file mark, the CR right after them, no separator before it), read
// as the loop of ReadReal calls reads them up to the CR. Requires 72
// readable bytes from line.
struct ShortLine {
  int end;       // characters used: length, or the end of the unconvertible token
  bool valid;    // false when that token stopped the reading
  double value;  // the column-th number as a stored value, 0 without one
};
// A line of the shape remembered in shape is read from the places of its
// kept number alone; any other line is scanned, and when all its numbers are
// plain its shape is remembered instead.
ShortLine ScanShortLine(const char* line, int length, const LineClasses& classes, int column, ShortLineShape& shape);
