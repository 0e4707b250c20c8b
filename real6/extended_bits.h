// The raw fields of an x87 80-bit long double. Only the first 10 bytes of a
// long double are the value; the padding after them holds junk, so every
// access goes through these two functions.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

static_assert(std::numeric_limits<long double>::digits == 64,
              "the working precision is the x87 80-bit extended format");

struct ExtendedBits {
  std::uint64_t significand;    // explicit integer bit in bit 63
  std::uint16_t signExponent;   // bit 15 sign, bits 0..14 exponent biased by 16383
};

inline constexpr int kExtendedBias = 16383;
inline constexpr int kExtendedExponentMask = 0x7FFF;

inline ExtendedBits BitsOfExtended(long double x) {
  unsigned char raw[sizeof(long double)];
  std::memcpy(raw, &x, sizeof raw);
  ExtendedBits bits;
  std::memcpy(&bits.significand, raw, 8);
  std::memcpy(&bits.signExponent, raw + 8, 2);
  return bits;
}

inline long double ExtendedFromBits(ExtendedBits bits) {
  unsigned char raw[sizeof(long double)] = {};
  std::memcpy(raw, &bits.significand, 8);
  std::memcpy(raw + 8, &bits.signExponent, 2);
  long double x;
  std::memcpy(&x, raw, sizeof raw);
  return x;
}
