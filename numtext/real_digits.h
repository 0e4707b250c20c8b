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
