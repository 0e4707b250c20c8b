// Step of FormatReal that turns a magnitude into its 18 leading decimal
// digits, rounded to nearest (ties to even) at the 18th.
#pragma once

#include <bit>
#include <cstdint>

struct DecimalDigits {
  std::uint64_t digits;  // 10^17 <= digits < 10^18, or 0 for zero
  int exponent;          // decimal exponent of the first digit
};

inline constexpr int kLeadingDigits = 18;

// Returns the digits of magnitude; requires a finite magnitude >= 0.
// Exact for every value: the C library prints the exact binary value
// correctly rounded.
DecimalDigits LeadingDigitsExact(long double magnitude);

// The same digits by exact integer arithmetic, for the values where
// significand * 5^(17 - E) fits in 128 bits: every value of 40 significant
// bits (every Real6) from 1e-20 to below 1e18, and 64-bit ones from 1e-10 to
// below 1e18. Returns false, leaving out alone, for any other value (zero
// included).
bool LeadingDigitsFast(long double magnitude, DecimalDigits& out);
// The digits of significand * 2^binaryExponent; requires significand != 0.
// Returns false where the 128-bit arithmetic does not reach.
bool LeadingDigitsOfBinary(std::uint64_t significand, int binaryExponent, DecimalDigits& out);

// 128-bit integers are a GCC and Clang extension.
__extension__ typedef unsigned __int128 Uint128;

inline constexpr std::uint64_t kLowestDigits = 100000000000000000ULL;  // 10^17
inline constexpr std::uint64_t kDigitsLimit = 1000000000000000000ULL;  // 10^18

// 5^0 .. 5^27, each below 2^63: times any 64-bit significand the product
// fits 128 bits.
inline constexpr int kMaxSmallPowerOfFive = 27;
struct SmallPowersOfFive {
  std::uint64_t value[kMaxSmallPowerOfFive + 1];
  constexpr SmallPowersOfFive() : value() {
    value[0] = 1;
    for (int i = 1; i <= kMaxSmallPowerOfFive; ++i) value[i] = value[i - 1] * 5;
  }
};
inline constexpr SmallPowersOfFive kSmallPowersOfFive;

// Returns floor(e * log10(2)) for |e| <= 1650: 78913 / 2^18 approximates
// log10(2) closely enough there (the right shift of a negative product
// rounds towards minus infinity).
inline constexpr int kMaxLog10Exponent = 1650;
constexpr int FloorLog10Pow2(int e) { return (e * 78913) >> 18; }

// product >> shift, for 1 <= shift <= 63 and a result that fits 64 bits.
inline std::uint64_t CutProduct(Uint128 product, int shift) {
  const std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
  const std::uint64_t low = static_cast<std::uint64_t>(product);
  return (low >> shift) | (high << (64 - shift));
}

// The same for a double: the fast path takes every Real6 value from 1e-20
// and every double from 1e-15, to below 1e18. Returns false for any other
// value (zero, a negative, a denormal included). Inline for FormatDoubleTo.
inline bool LeadingDigitsOfDouble(double magnitude, DecimalDigits& out) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(magnitude);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit too: a negative is refused
  if (biased == 0 || biased >= 0x7FF) return false;
  const std::uint64_t significand = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int binaryExponent = biased - 1023 - 52;  // magnitude = significand * 2^binaryExponent
  // The values written most, about 1e-10 to 1e16, in one 64 x 64-bit
  // multiplication: significand * 5^p * 2^-shift = magnitude * 10^p, with
  // p = 17 - E for the guess E of the decimal exponent (or one more).
  int exponent = FloorLog10Pow2(biased - 1023);
  int p = kLeadingDigits - 1 - exponent;
  int shift = -(binaryExponent + p);
  if (p < 1 || p > kMaxSmallPowerOfFive || shift < 1 || shift > 62) {
    return LeadingDigitsOfBinary(significand, binaryExponent, out);
  }
  Uint128 product = static_cast<Uint128>(significand) * kSmallPowersOfFive.value[p];
  std::uint64_t truncated = CutProduct(product, shift);
  if (truncated >= kDigitsLimit) {  // 19 digits: the guess was one too low
    ++exponent;
    --p;
    ++shift;
    product = static_cast<Uint128>(significand) * kSmallPowersOfFive.value[p];
    truncated = CutProduct(product, shift);
  }
  // To nearest, ties to even: the dropped bits against one half.
  const std::uint64_t dropped = static_cast<std::uint64_t>(product) & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t rounded = truncated + ((dropped > half) | ((dropped == half) & (truncated & 1)));
  out = rounded == kDigitsLimit ? DecimalDigits{kLowestDigits, exponent + 1} : DecimalDigits{rounded, exponent};
  return true;
}

// FormatDoubleTo at width 16 for a stored value (a double that a Real6 can
// be, 40 significant bits from 2^-128 to below 2^127, or a zero) without its
// 18 digits: writes the 16 bytes FormatRealTo(out, x, 16) writes and returns
// true. Returns false, writing nothing, for any other double; and, outside
// 2^-46 to 10^8, for a stored value within 2^-63 below the threshold of
// rounding its 8th digit up, if there is one, which only the exact digits
// decide.
bool WriteStoredWidth16(char* out, double x);
