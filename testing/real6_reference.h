// Reference helpers for the Real6 arithmetic tests: Real6 values built byte
// by byte, their exact parts, and correct rounding by long division.
#pragma once

#include <cstdint>

#include "real6/real6.h"

__extension__ typedef unsigned __int128 Wide;

inline constexpr std::uint64_t kHidden = std::uint64_t{1} << 39;

// Real6 of sign, biased exponent and 40-bit significand (leading 1 in bit 39).
inline Real6 Make(bool negative, int exponent, std::uint64_t significand) {
  Real6 r{};
  r.bytes[0] = static_cast<std::uint8_t>(exponent);
  const std::uint64_t fraction = significand & (kHidden - 1);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  if (negative) r.bytes[5] |= 0x80;
  return r;
}

// The exact value of a Real6: (-1)^negative * significand * 2^power.
struct Exact {
  bool negative;
  std::uint64_t significand;  // 0 for zero
  int power;
};

inline Exact ExactOf(Real6 r) {
  if (r.bytes[0] == 0) return {false, 0, 0};
  std::uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | r.bytes[i];
  return {(r.bytes[5] & 0x80) != 0, kHidden | (fraction & (kHidden - 1)), r.bytes[0] - 129 - 39};
}

// The Real6 nearest to (-1)^negative * num / den * 2^power, ties away from
// zero, by long division; limited to the largest Real6 above the range and
// zero below it. Requires den != 0, den < 2^80 and num < 2^120.
inline Real6 NearestReal6(bool negative, Wide num, Wide den, int power) {
  if (num == 0) return kReal6Zero;
  const Wide low = Wide{1} << 39;
  while (num / den >= 2 * low) {
    den <<= 1;
    ++power;
  }
  while (num / den < low) {
    num <<= 1;
    --power;
  }
  Wide q = num / den;
  if (2 * (num % den) >= den) ++q;
  if (q == 2 * low) {
    q = low;
    ++power;
  }
  const int exponent = power + 39 + 129;
  if (exponent < 1) return kReal6Zero;
  if (exponent > 255) return Make(negative, 255, 2 * low - 1);
  return Make(negative, exponent, static_cast<std::uint64_t>(q));
}
