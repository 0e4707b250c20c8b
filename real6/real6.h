// The 6-byte real: its layout, its exact conversions to and from the working
// precision, stored values held in doubles, and arithmetic in Real6 itself.
// See docs/numbers-and-files.md for the choices left open.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Real6: six bytes, least significant first.
//   byte 0      exponent e biased by 129; e == 0 means zero whatever the rest holds
//   bytes 1..4  fraction bits 0..31
//   byte 5      bits 0..6 fraction bits 32..38, bit 7 the sign (1 = negative)
// value = (-1)^sign * (1 + f / 2^39) * 2^(e - 129)
struct Real6 {
  std::uint8_t bytes[6];
};

inline constexpr Real6 kReal6Zero{{0, 0, 0, 0, 0, 0}};
inline constexpr Real6 kReal6One{{129, 0, 0, 0, 0, 0}};
// (2 - 2^-39) * 2^126, the largest magnitude a Real6 holds.
inline constexpr Real6 kReal6Max{{255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}};

// Rounds x to 40 significant bits, ties away from zero (only the first dropped
// bit is looked at). Magnitudes below 2^-128 give zero; magnitudes of 2^127
// or more after rounding are limited to the largest Real6 of the same sign;
// NaN gives zero.
Real6 ToReal6(long double x);
// Exact.
long double FromReal6(Real6 r);

// Stored values as doubles. A double holds every Real6 value exactly, and
// goes into and out of the working precision cheaply, where an 80-bit value
// in memory does not; the contour run's inner loop keeps its values so.

// FromReal6(r) as a double; exact.
double Real6ToDouble(Real6 r);
// ToReal6(x) of a double (exact for every double).
Real6 Real6FromDouble(double x);
// Real6ToDouble(ToReal6(x)) inline, for the loops that keep stored values
// so: StoredDouble in real6/stored_double.h.

// ---------------------------------------------------------------------------
// Arithmetic in Real6 itself (the sample grid generator computes this way):
// every result is rounded to 40 significant bits once, as ToReal6 rounds.
// (Sum and difference, which nothing but the tests needs, are in
// real6/real6_math_internal.h.)
Real6 Real6FromInt(std::int32_t n);  // exact
Real6 Real6Mul(Real6 a, Real6 b);
Real6 Real6Div(Real6 a, Real6 b);
// Radians; absolute error below 1e-11 from 0.2 to 10.
Real6 Real6Sin(Real6 x);
Real6 Real6Cos(Real6 x);
