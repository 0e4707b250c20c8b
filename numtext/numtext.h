// Number text forms: the exponent forms of reals, decimal integers and their
// parsers. Every number both programs read or write passes through here, so
// every digit is fixed: see docs/numbers-and-files.md for the choices left open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "real6/real6.h"

// ---------------------------------------------------------------------------
// Text forms.

// Exponent form with a 4-digit exponent: S = clamp(width - 8, 2, 18)
// significant digits, text S + 8 long, blank-padded on the left up to width.
std::string FormatReal(long double x, int width);
// The same into out, which must hold max(width, 26) bytes; returns the length.
std::size_t FormatRealTo(char* out, long double x, int width);
// FormatRealTo of a double (a stored value, say); the same text.
std::size_t FormatDoubleTo(char* out, double x, int width);
// The shortest decimal text that reads back (ParseReal, then rounded to the
// 6-byte real) as the stored value of x, x rounded to the 6-byte real:
// "0.2" for 0.20000000000004547, "10" for 10.000000000002274 (a sum of
// stored values kept in a double). Beyond the stored range, and for zero,
// not a number and the infinities, the shortest text of the double.
std::string ShortestStoredText(double x);

// Right-aligned decimal text, blank-padded on the left up to width; nothing cut.
std::string FormatInt(std::int32_t n, int width);
// The same into a text of the given capacity: width limited to capacity and
// the digits cut to their first capacity characters.
std::string FormatInt(std::int32_t n, int width, int capacity);

// Parsers return the value and the 1-based error position (0 = valid); the
// value is 0 on error. They never throw.
struct RealParse {
  long double value;
  int errorPos;
};
RealParse ParseReal(std::string_view text);

struct IntParse {
  std::int32_t value;
  int errorPos;
};
IntParse ParseInt(std::string_view text);
// What a 16-bit field keeps of a 32-bit integer read: its low 16 bits.
inline std::int16_t Low16(std::int32_t n) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(n)); }

// Exponent form with a 2-digit exponent, computed in Real6 arithmetic:
// S = clamp(width - 6, 2, 11) digits, text S + 6 long, blank-padded to width.
std::string FormatReal6(Real6 x, int width);
