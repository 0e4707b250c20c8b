// Unpacking and packing the fields of a Real6 (layout in numtext.h).
#pragma once

#include <cstdint>

#include "numtext/numtext.h"

inline constexpr int kReal6Bias = 129;
inline constexpr int kReal6FractionBits = 39;
inline constexpr std::uint64_t kReal6Hidden = std::uint64_t{1} << kReal6FractionBits;

struct Real6Parts {
  bool negative;
  int exponent;               // biased by 129; 0 means zero
  std::uint64_t significand;  // 40 bits with the leading 1 in bit 39; 0 for zero
};

// Returns the fields of r; any exponent-0 pattern gives {false, 0, 0}.
inline Real6Parts UnpackReal6(Real6 r) {
  if (r.bytes[0] == 0) return {false, 0, 0};
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | r.bytes[i];
  fraction &= kReal6Hidden - 1;
  return {(r.bytes[5] & 0x80) != 0, r.bytes[0], kReal6Hidden | fraction};
}

// Returns the Real6 of the fields; requires 1 <= exponent <= 255 and
// 2^39 <= significand < 2^40.
inline Real6 PackReal6(bool negative, int exponent, std::uint64_t significand) {
  Real6 r;
  r.bytes[0] = static_cast<std::uint8_t>(exponent);
  std::uint64_t fraction = significand & (kReal6Hidden - 1);
  for (int i = 1; i <= 5; ++i) {
    r.bytes[i] = static_cast<std::uint8_t>(fraction);
    fraction >>= 8;
  }
  if (negative) r.bytes[5] |= 0x80;
  return r;
}
