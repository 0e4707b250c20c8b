// FormatReal6: the exponent form with a two-digit exponent. The value is
// scaled into [1, 10) in Real6 arithmetic, and the digits of the scaled value
// are then read off exactly.
#include <algorithm>
#include <cassert>
#include <string>

#include "numtext/numtext.h"
#include "real6/exact_real6.h"

namespace {

// Digits taken from the scaled value, the last one truncated.
constexpr int kTakenDigits = 12;
constexpr int kFewestShown = 2;
constexpr int kMostShown = 11;
// Sign, point, "E", exponent sign and two exponent digits around the digits.
constexpr int kFormOverhead = 6;
// 10^k is exact in a Real6 up to k = 17: 5^17 < 2^40 < 5^18.
constexpr int kLargestExactPower = 17;

std::uint64_t PowerOfTenInteger(int k) {
  std::uint64_t p = 1;
  for (int i = 0; i < k; ++i) p *= 10;
  return p;
}

// Returns x * 10^k, one Real6 product or quotient per exact power of at
// most 10^17 (a single one for |k| <= 17).
Real6 ScaleByPowerOfTen(Real6 x, int k) {
  while (k != 0) {
    const int step = std::min(k < 0 ? -k : k, kLargestExactPower);
    const Real6 power = RoundToReal6(false, PowerOfTenInteger(step), 0);
    x = k > 0 ? Real6Mul(x, power) : Real6Div(x, power);
    k += k > 0 ? -step : step;
  }
  return x;
}

// Returns floor(|s| * 10^k); requires 0 < |s| < 16 and k <= 12.
std::uint64_t FloorTimesPowerOfTen(Real6 s, int k) {
  const ExactReal6 exact = ExactOfReal6(s);
  assert(exact.significand != 0 && exact.power < 0 && exact.power > -64);
  return static_cast<std::uint64_t>((Uint128{exact.significand} * PowerOfTenInteger(k)) >> -exact.power);
}

// Returns floor(b * log10(2)), the decimal exponent of 2^b's first digit;
// requires |b| <= 1650, where 78913 / 2^18 (a hair below log10(2)) still
// gives the same floor for every b.
int DecimalExponentOfPowerOfTwo(int b) {
  assert(b >= -1650 && b <= 1650);
  return (b * 78913) >> 18;
}

// The 12 leading digits of a scaled value: |x| is about digits * 10^(exponent - 11).
struct LeadingDigits {
  std::uint64_t digits;
  int exponent;
};

// Requires x != 0.
LeadingDigits DigitsOfScaled(Real6 x) {
  const ExactReal6 exact = ExactOfReal6(x);
  const std::uint64_t lowest = PowerOfTenInteger(kTakenDigits - 1);
  // 10^e <= 2^b <= |x| < 2^(b+1) < 10^(e+2): the scaled value lies in [1, 20).
  int e = DecimalExponentOfPowerOfTwo(exact.power + kReal6FractionBits);
  Real6 scaled = ScaleByPowerOfTen(x, -e);
  std::uint64_t digits = FloorTimesPowerOfTen(scaled, kTakenDigits - 1);
  if (digits >= 10 * lowest) {
    ++e;
    scaled = ScaleByPowerOfTen(x, -e);
    digits = FloorTimesPowerOfTen(scaled, kTakenDigits - 1);
  }
  // Several rounded scaling steps (beyond 10^17) can leave the scaled value
  // a hair below 1: its leading digits are then nines.
  if (digits < lowest) {
    --e;
    digits = FloorTimesPowerOfTen(scaled, kTakenDigits);
  }
  return {digits, e};
}

// Rounds the 12 digits half up to the first shown, carrying out of the first
// digit into the exponent.
LeadingDigits RoundHalfUp(LeadingDigits d, int shown) {
  std::uint64_t kept = d.digits / PowerOfTenInteger(kTakenDigits - shown);
  const std::uint64_t next = d.digits / PowerOfTenInteger(kTakenDigits - shown - 1) % 10;
  if (next >= 5) ++kept;
  if (kept == PowerOfTenInteger(shown)) return {kept / 10, d.exponent + 1};
  return {kept, d.exponent};
}

}  // namespace

std::string FormatReal6(Real6 x, int width) {
  const int shown = std::clamp(width - kFormOverhead, kFewestShown, kMostShown);
  const ExactReal6 exact = ExactOfReal6(x);
  LeadingDigits d{0, 0};
  if (exact.significand != 0) d = RoundHalfUp(DigitsOfScaled(x), shown);

  std::string digits(shown, '0');
  for (int i = shown - 1; i >= 0; --i, d.digits /= 10) digits[i] = static_cast<char>('0' + d.digits % 10);
  const int magnitude = d.exponent < 0 ? -d.exponent : d.exponent;
  // A Real6 lies between 2.9e-39 and 1.7e38: two exponent digits always do.
  assert(magnitude < 100);

  std::string text(std::max(0, width - shown - kFormOverhead), ' ');
  text += exact.negative ? '-' : ' ';
  text += digits[0];
  text += '.';
  text.append(digits, 1);
  text += 'E';
  text += d.exponent < 0 ? '-' : '+';
  text += static_cast<char>('0' + magnitude / 10);
  text += static_cast<char>('0' + magnitude % 10);
  return text;
}
