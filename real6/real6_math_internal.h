// The Real6 arithmetic works on exact values (real6/exact_real6.h). Every
// operation computes its result exactly (or with enough extra bits that the
// rounding cannot tell), then rounds in RoundToReal6 only.
#pragma once

#include <cassert>
#include <cstdint>

#include "real6/exact_real6.h"
#include "real6/real6.h"

__extension__ typedef __int128 Int128;

// Returns the number of leading zero bits of v; requires v != 0.
inline int LeadingZeros(Uint128 v) {
  assert(v != 0);
  const auto high = static_cast<std::uint64_t>(v >> 64);
  if (high != 0) return __builtin_clzll(high);
  return 64 + __builtin_clzll(static_cast<std::uint64_t>(v));
}

// Sum and difference, rounded once as the rest of the arithmetic; no
// program needs them yet, and the tests check the arithmetic whole.
Real6 Real6Add(Real6 a, Real6 b);
Real6 Real6Sub(Real6 a, Real6 b);
