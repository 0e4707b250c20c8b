// The 6-byte real: its layout, its exact conversions to and from the working
// precision, stored values held in doubles, and arithmetic in Real6 itself.
// See docs/numbers-and-files.md for the choices left open.
#pragma once

#include <bit>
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
// Equality of stored values (all zeros are equal).
bool SameReal6(Real6 a, Real6 b);

// Stored values as doubles. A double holds every Real6 value exactly, and
// goes into and out of the working precision cheaply, where an 80-bit value
// in memory does not; the contour run's inner loop keeps its values so.

// FromReal6(r) as a double; exact.
double Real6ToDouble(Real6 r);
// ToReal6(x) of a double (exact for every double).
Real6 Real6FromDouble(double x);
// The same into out, which it writes in two pieces: a 6-byte record returned
// by value tends to be stored byte by byte and loaded back whole, a load
// that cannot take its bytes from those stores and stalls.
void StoreReal6(Real6& out, double x);
// Real6ToDouble(ToReal6(x)); inline, so that x stays in the FPU's registers.
inline double StoredDouble(long double x);
// The same, and x rounded to a double, as bits, where the result is x
// rounded at bit 40 and nothing else (0 otherwise): for a caller that asks
// how far x lies from that rounding's edges.
inline double StoredDouble(long double x, std::uint64_t& rounded53);
// The same for a double, without the FPU.
inline double StoredDouble(double x);

// ---------------------------------------------------------------------------
// Arithmetic in Real6 itself (the sample grid generator computes this way):
// every result is rounded to 40 significant bits once, as ToReal6 rounds.
Real6 Real6FromInt(std::int32_t n);  // exact
Real6 Real6Add(Real6 a, Real6 b);
Real6 Real6Sub(Real6 a, Real6 b);
Real6 Real6Mul(Real6 a, Real6 b);
Real6 Real6Div(Real6 a, Real6 b);
// Radians; absolute error below 1e-11 from 0.2 to 10.
Real6 Real6Sin(Real6 x);
Real6 Real6Cos(Real6 x);

// ---------------------------------------------------------------------------
// StoredDouble. hi is x rounded to 53 bits and lo = x - hi, both exact
// doubles (Sterbenz), so x = hi + lo. Rounding x to 40 bits ties away from
// zero (ToReal6) looks at the 13 bits that hi holds below its 40 leading ones:
// more than half (4096) rounds the magnitude up, less down; exactly half is
// decided by lo: up when lo points away from zero or is 0 (a true tie), down
// otherwise. Where hi has dropped bit 40 onwards to zero and lo points towards
// zero, x lies just below hi, and the rounding of x goes up to hi: also "keep
// hi's 40 bits". That includes hi a power of two and x in the binade below.
double StoredDoubleOutsideFastRange(long double x);

// Binary exponents -127 .. 125 of a double: the value then lies in
// [2^-128, 2^126], where neither the flush to zero nor the limit of ToReal6
// applies, and rounding at bit 40 is all there is to it.
inline bool InFastStoredRange(std::uint64_t bits) {
  const std::uint64_t biased = (bits >> 52) & 0x7FF;
  return biased >= 1023 - 127 && biased <= 1023 + 125;
}
inline constexpr std::uint64_t kBitsBelow40 = (std::uint64_t{1} << 13) - 1;  // 53 - 40 bits of a double
inline constexpr std::uint64_t kHalfBelow40 = std::uint64_t{1} << 12;

// bits cut to 40 significant bits, plus one unit there when up: adding to
// the bit pattern carries into the exponent when the 40 bits were all ones,
// the rounded magnitude's next binade.
inline double CutAtBit40(std::uint64_t bits, bool up) {
  return std::bit_cast<double>((bits & ~kBitsBelow40) + (static_cast<std::uint64_t>(up) << 13));
}

inline double StoredDouble(long double x, std::uint64_t& rounded53) {
  const double hi = static_cast<double>(x);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(hi);
  if (!InFastStoredRange(bits)) {
    rounded53 = 0;
    return StoredDoubleOutsideFastRange(x);
  }
  rounded53 = bits;
  const std::uint64_t below = bits & kBitsBelow40;
  bool up = below > kHalfBelow40;
  if (below == kHalfBelow40) {  // rare: then lo decides
    const double lo = static_cast<double>(x - hi);
    up = lo == 0 || ((lo < 0) == (hi < 0));
  }
  return CutAtBit40(bits, up);
}

inline double StoredDouble(long double x) {
  std::uint64_t rounded53;
  return StoredDouble(x, rounded53);
}

inline double StoredDouble(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (!InFastStoredRange(bits)) return StoredDoubleOutsideFastRange(x);
  return CutAtBit40(bits, (bits & kBitsBelow40) >= kHalfBelow40);  // a tie is exact: away from zero
}
