// The Real6 arithmetic works on exact values: sign, integer significand and a
// power of two. Every operation computes its result exactly (or with enough
// extra bits that the rounding cannot tell), then rounds in RoundToReal6 only.
#pragma once

#include <cassert>
#include <cstdint>

#include "real6/real6.h"
#include "real6/real6_bits.h"

__extension__ typedef unsigned __int128 Uint128;
__extension__ typedef __int128 Int128;

// Returns the number of leading zero bits of v; requires v != 0.
inline int LeadingZeros(Uint128 v) {
  assert(v != 0);
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return __builtin_clzll(high);
  return 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
}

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

// Sum and difference, rounded once as the rest of the arithmetic; no
// program needs them yet, and the tests check the arithmetic whole.
Real6 Real6Add(Real6 a, Real6 b);
Real6 Real6Sub(Real6 a, Real6 b);
