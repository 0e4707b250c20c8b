// A Real6 as its exact value, sign, integer significand and a power of two,
// and the one rounding back: the stage the arithmetic works in, and what a
// reader of a Real6's decimal digits (FormatReal6) needs to take them
// exactly.
#pragma once

#include <cstdint>

#include "real6/real6.h"
#include "real6/real6_bits.h"

__extension__ typedef unsigned __int128 Uint128;

// value = (-1)^negative * significand * 2^power; significand 0 means zero.
struct ExactReal6 {
  bool negative;
  int power;
  std::uint64_t significand;
};

// A stored Real6 has its 40-bit significand scaled by 2^(e - 129 - 39).
inline constexpr int kReal6PowerOffset = kReal6Bias + kReal6FractionBits;

// Returns the exact value of r; every zero gives significand 0.
inline ExactReal6 ExactOfReal6(Real6 r) {
  const Real6Parts parts = UnpackReal6(r);
  return {parts.negative, parts.exponent - kReal6PowerOffset, parts.significand};
}

// Rounds (-1)^negative * significand * 2^power to 40 significant bits, to
// nearest with ties away from zero (the first dropped bit decides, as in
// ToReal6). A rounded magnitude below 2^-128 gives zero; one of 2^127 or more
// gives the largest Real6 of that sign. A zero significand gives zero.
Real6 RoundToReal6(bool negative, Uint128 significand, int power);
