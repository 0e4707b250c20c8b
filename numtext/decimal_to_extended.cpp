// The value of a decimal digit string in the working precision, correctly
// rounded: by the C library (every text) and by Clinger's fast path.
#include <cstdlib>
#include <string>

#include "numtext/parse_real.h"

namespace {

// 10^0 .. 10^27 are exact in 64 significant bits (5^27 < 2^63).
constexpr int kMaxExactPowerOfTen = 27;

struct PowersOfTen {
  long double value[kMaxExactPowerOfTen + 1];
  constexpr PowersOfTen() : value() {
    value[0] = 1;
    for (int i = 1; i <= kMaxExactPowerOfTen; ++i) value[i] = value[i - 1] * 10;
  }
};
constexpr PowersOfTen kPowersOfTen;

// 19 decimal digits always fit in 64 bits (10^19 < 2^64).
constexpr std::size_t kMaxExactDigits = 19;

}  // namespace

long double DecimalToExtendedExact(std::string_view integerDigits, std::string_view fractionDigits,
                                   std::int64_t exponent) {
  // "<digits>e<exponent>" with leading zeros dropped, for the C library's
  // correctly rounded conversion.
  std::string canonical;
  canonical.reserve(integerDigits.size() + fractionDigits.size() + 24);
  for (char c : integerDigits) {
    if (!canonical.empty() || c != '0') canonical += c;
  }
  for (char c : fractionDigits) {
    if (!canonical.empty() || c != '0') canonical += c;
  }
  if (canonical.empty()) return 0.0L;
  canonical += 'e';
  canonical += std::to_string(exponent - static_cast<std::int64_t>(fractionDigits.size()));
  return std::strtold(canonical.c_str(), nullptr);
}

bool DecimalToExtendedFast(std::string_view integerDigits, std::string_view fractionDigits,
                           std::int64_t exponent, long double& out) {
  std::uint64_t value = 0;
  std::size_t significant = 0;
  for (std::string_view part : {integerDigits, fractionDigits}) {
    for (char c : part) {
      if (significant == 0 && c == '0') continue;
      if (++significant > kMaxExactDigits) return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
  }
  const std::int64_t power = exponent - static_cast<std::int64_t>(fractionDigits.size());
  if (value == 0) {
    out = 0.0L;
    return true;
  }
  if (power < -kMaxExactPowerOfTen || power > kMaxExactPowerOfTen) return false;
  // Both operands are exact, so one multiplication or division rounds once,
  // correctly, in the extended precision.
  const long double digits = static_cast<long double>(value);
  out = power >= 0 ? digits * kPowersOfTen.value[power] : digits / kPowersOfTen.value[-power];
  return true;
}
