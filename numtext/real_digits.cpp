// The 18 leading decimal digits of a magnitude, by the C library (every
// value) and by 128-bit integer arithmetic (the values written most).
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "numtext/real_digits.h"
#include "real6/extended_bits.h"

namespace {

// 5^55 < 2^128 <= 5^56.
constexpr int kMaxPowerOfFive = 55;
struct PowersOfFive {
  Uint128 value[kMaxPowerOfFive + 1];
  constexpr PowersOfFive() : value() {
    value[0] = 1;
    for (int i = 1; i <= kMaxPowerOfFive; ++i) value[i] = value[i - 1] * 5;
  }
};
constexpr PowersOfFive kPowersOfFive;

// significand * 2^binaryExponent * 10^p, cut to an integer and rounded to
// the nearest one, ties to even.
struct ScaledValue {
  std::uint64_t truncated;
  std::uint64_t rounded;
};

// Returns false when the value does not fit the 128-bit arithmetic or its
// integer part has more than 18 digits.
bool Scale(std::uint64_t significand, int binaryExponent, int p, ScaledValue& out) {
  if (p < 0 || p > kMaxPowerOfFive) return false;
  Uint128 product;
  if (p <= kMaxSmallPowerOfFive) {
    product = static_cast<Uint128>(significand) * kSmallPowersOfFive.value[p];  // one 64 x 64 multiplication
  } else if (__builtin_mul_overflow(static_cast<Uint128>(significand), kPowersOfFive.value[p], &product)) {
    return false;
  }
  // value = product * 2^shift, as 10^p = 5^p * 2^p.
  const int shift = binaryExponent + p;
  if (shift >= 0) {
    if (shift > 63 || product >= (Uint128{1} << (64 - shift))) return false;
    out.truncated = out.rounded = static_cast<std::uint64_t>(product << shift);
    return out.truncated < kDigitsLimit;
  }
  const int drop = -shift;
  if (drop >= 128) return false;
  const Uint128 kept = product >> drop;
  if (kept >= kDigitsLimit) return false;
  const Uint128 remainder = product - (kept << drop);
  const Uint128 half = Uint128{1} << (drop - 1);
  out.truncated = static_cast<std::uint64_t>(kept);
  out.rounded = out.truncated + ((remainder > half || (remainder == half && (kept & 1))) ? 1 : 0);
  return true;
}


}  // namespace

DecimalDigits LeadingDigitsExact(long double magnitude) {
  assert(magnitude >= 0 && std::isfinite(magnitude));
  if (magnitude == 0) return {0, 0};
  // "d.ddddddddddddddddde+x": one digit, the point, 17 digits, 'e', the exponent.
  char text[48];
  std::snprintf(text, sizeof text, "%.17Le", magnitude);
  std::uint64_t digits = static_cast<std::uint64_t>(text[0] - '0');
  for (int i = 2; i < 2 + kLeadingDigits - 1; ++i) digits = digits * 10 + static_cast<std::uint64_t>(text[i] - '0');
  const char* p = text + 1 + kLeadingDigits;
  assert(*p == 'e');
  ++p;
  const bool negative = *p == '-';
  int exponent = 0;
  for (++p; *p != '\0'; ++p) exponent = exponent * 10 + (*p - '0');
  return {digits, negative ? -exponent : exponent};
}

bool LeadingDigitsFast(long double magnitude, DecimalDigits& out) {
  const ExtendedBits bits = BitsOfExtended(magnitude);
  const int biased = bits.signExponent & kExtendedExponentMask;
  if (bits.signExponent & 0x8000) return false;
  if (biased == 0 || biased == kExtendedExponentMask || (bits.significand >> 63) == 0) return false;
  return LeadingDigitsOfBinary(bits.significand, biased - kExtendedBias - 63, out);
}

bool LeadingDigitsOfBinary(std::uint64_t significand, int binaryExponent, DecimalDigits& out) {
  assert(significand != 0);
  // The trailing zero bits are dropped, so that 40-bit values leave room for
  // larger powers of five.
  const int zeros = __builtin_ctzll(significand);
  significand >>= zeros;
  binaryExponent += zeros;
  const int leadingExponent = binaryExponent + 63 - __builtin_clzll(significand);  // in [2^e, 2^(e+1))
  if (leadingExponent < -kMaxLog10Exponent || leadingExponent > kMaxLog10Exponent) return false;
  // The decimal exponent is this guess or one more; the cut digits tell.
  for (int exponent = FloorLog10Pow2(leadingExponent), attempt = 0; attempt < 2; ++exponent, ++attempt) {
    ScaledValue scaled;
    if (!Scale(significand, binaryExponent, kLeadingDigits - 1 - exponent, scaled)) {
      // A guess one too low gives 19 digits, which Scale refuses: try the next.
      continue;
    }
    if (scaled.truncated < kLowestDigits) return false;
    // Rounding to even can carry out of the 18 digits.
    out = scaled.rounded == kDigitsLimit ? DecimalDigits{kLowestDigits, exponent + 1}
                                         : DecimalDigits{scaled.rounded, exponent};
    return true;
  }
  return false;
}
