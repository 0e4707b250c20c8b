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
