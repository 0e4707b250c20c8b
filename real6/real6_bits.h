// Unpacking and packing the fields of a Real6 (layout in real6.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "real6/real6.h"

inline constexpr int kReal6Bias = 129;
inline constexpr int kReal6FractionBits = 39;
inline constexpr std::uint64_t kReal6Hidden = std::uint64_t{1} << kReal6FractionBits;

struct Real6Parts {
  bool negative;
  int exponent;               // biased by 129; 0 means zero
  std::uint64_t significand;  // 40 bits with the leading 1 in bit 39; 0 for zero
};

// The six bytes as one integer, byte 0 lowest. Moved as one 4-byte and one
// 2-byte piece, never byte by byte through memory, which a processor cannot
// forward from a store to a wider load.
inline std::uint64_t Real6Image(Real6 r) {
  static_assert(std::endian::native == std::endian::little, "the image is read lowest byte first");
  std::uint32_t low;
  std::uint16_t high;
  std::memcpy(&low, r.bytes, sizeof low);
  std::memcpy(&high, r.bytes + sizeof low, sizeof high);
  return low | (std::uint64_t{high} << 32);
}

// Returns the fields of r; any exponent-0 pattern gives {false, 0, 0}.
inline Real6Parts UnpackReal6(Real6 r) {
  const std::uint64_t image = Real6Image(r);
  const int exponent = static_cast<int>(image & 0xFF);
  if (exponent == 0) return {false, 0, 0};
  const std::uint64_t fraction = (image >> 8) & (kReal6Hidden - 1);
  return {((image >> 47) & 1) != 0, exponent, kReal6Hidden | fraction};
}

// The 40 leading bits of a significand whose leading 1 is bit 39 + dropped
// (dropped >= 1), rounded to nearest with ties away from zero: the first
// dropped bit decides. A carry out of the 40 bits halves the result and adds
// one to exponent.
template <typename Unsigned>
inline std::uint64_t RoundSignificandAtBit40(Unsigned significand, int dropped, int& exponent) {
  std::uint64_t kept = static_cast<std::uint64_t>(significand >> dropped);
  if ((significand >> (dropped - 1)) & 1) {
    ++kept;
    if (kept == (kReal6Hidden << 1)) {
      kept >>= 1;
      ++exponent;
    }
  }
  return kept;
}

// Returns the Real6 of the fields; requires 1 <= exponent <= 255 and
// 2^39 <= significand < 2^40.
inline Real6 PackReal6(bool negative, int exponent, std::uint64_t significand) {
  const std::uint64_t image = static_cast<std::uint64_t>(exponent) | ((significand & (kReal6Hidden - 1)) << 8) |
                              (static_cast<std::uint64_t>(negative) << 47);
  Real6 r;
  std::memcpy(r.bytes, &image, sizeof r.bytes);
  return r;
}

// The largest Real6 of the given sign.
inline Real6 LargestReal6(bool negative) {
  Real6 r = kReal6Max;
  if (negative) r.bytes[5] |= 0x80;
  return r;
}
