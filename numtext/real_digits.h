// Step of FormatReal that turns a magnitude into its 18 leading decimal
// digits, rounded to nearest (ties to even) at the 18th.
#pragma once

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
// The same for a double: the fast path takes every Real6 value from 1e-20
// and every double from 1e-15, to below 1e18. Returns false for any other
// value (zero, a negative, a denormal included).
bool LeadingDigitsOfDouble(double magnitude, DecimalDigits& out);
// The digits of significand * 2^binaryExponent; requires significand != 0.
// Returns false where the 128-bit arithmetic does not reach.
bool LeadingDigitsOfBinary(std::uint64_t significand, int binaryExponent, DecimalDigits& out);
