// Rounding the working precision to a stored value held in a double, inline
// for the loops that compute with stored values (the contour run's cells,
// the grid's node lines): x stays in the FPU's registers, and the rounding
// at bit 40 is a few integer operations on the double's bits.
#pragma once

#include <bit>
#include <cstdint>

#include "real6/real6.h"

// Real6ToDouble(ToReal6(x)).
inline double StoredDouble(long double x);
// The same, and x rounded to a double, as bits, where the result is x
// rounded at bit 40 and nothing else (0 otherwise): for a caller that asks
// how far x lies from that rounding's edges.
inline double StoredDouble(long double x, std::uint64_t& rounded53);
// The same for a double, without the FPU.
inline double StoredDouble(double x);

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

// The rounding at bit 40 of a double's bits, the one step every stored
// value goes through: bits plus increment, cut to 40 significant bits. An
// increment of kHalfBelow40 rounds to nearest with ties up in magnitude;
// UnitAt40(up) adds one unit there when up, for a caller that has decided.
// Adding to the bit pattern carries into the exponent when the 40 bits were
// all ones, the rounded magnitude's next binade.
inline std::uint64_t CutAtBit40(std::uint64_t bits, std::uint64_t increment) {
  return (bits + increment) & ~kBitsBelow40;
}
inline constexpr std::uint64_t UnitAt40(bool up) { return static_cast<std::uint64_t>(up) << 13; }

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
  return std::bit_cast<double>(CutAtBit40(bits, UnitAt40(up)));
}

inline double StoredDouble(long double x) {
  std::uint64_t rounded53;
  return StoredDouble(x, rounded53);
}

inline double StoredDouble(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  if (!InFastStoredRange(bits)) return StoredDoubleOutsideFastRange(x);
  return std::bit_cast<double>(CutAtBit40(bits, kHalfBelow40));  // a tie is exact: away from zero
}
