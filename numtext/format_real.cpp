// FormatReal: exponent form with a 4-digit exponent.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "numtext/numtext.h"
#include "numtext/real_digits.h"

namespace {

constexpr int kMinShown = 2;
constexpr int kMaxShown = kLeadingDigits;
// Sign, point, 'E', exponent sign and four exponent digits around the digits.
constexpr int kFrameChars = 8;

constexpr std::uint64_t kPowersOfTen[] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
    100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL,
    10000000000000ULL, 100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
    100000000000000000ULL, 1000000000000000000ULL};

int ShownDigits(int width) { return std::clamp(width - kFrameChars, kMinShown, kMaxShown); }

// Rounds the 18 digits half up to shown digits, looking only at the first
// dropped digit (the dropped part is at least 5 * 10^(dropped - 1) exactly
// when that digit is 5 or more); a carry out of the first digit gives 100..
// and exponent + 1.
DecimalDigits RoundHalfUp(DecimalDigits d, int shown) {
  const int dropped = kLeadingDigits - shown;
  if (d.digits == 0 || dropped == 0) return d;
  std::uint64_t kept = d.digits / kPowersOfTen[dropped];
  const std::uint64_t rest = d.digits - kept * kPowersOfTen[dropped];
  if (rest >= 5 * kPowersOfTen[dropped - 1]) ++kept;
  if (kept == kPowersOfTen[shown]) return {kPowersOfTen[shown - 1], d.exponent + 1};
  return {kept, d.exponent};
}

// "00" "01" .. "99": two digits per division.
struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kDigitPairs;

// Writes exactly count digits of value (leading zeros included) to out.
void WriteDigits(char* out, std::uint64_t value, int count) {
  int i = count;
  for (; i >= 2; i -= 2) {
    const std::uint64_t pair = value % 100;
    value /= 100;
    out[i - 2] = kDigitPairs.text[2 * pair];
    out[i - 1] = kDigitPairs.text[2 * pair + 1];
  }
  if (i == 1) out[0] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::size_t FormatRealTo(char* out, long double x, int width) {
  // A NaN is written as zero, an infinity as the largest finite value of its sign.
  if (std::isnan(x)) x = 0;
  if (std::isinf(x)) x = x < 0 ? -LDBL_MAX : LDBL_MAX;
  const int shown = ShownDigits(width);
  const int length = shown + kFrameChars;
  const int padding = std::max(width - length, 0);
  const long double magnitude = std::fabs(x);
  DecimalDigits leading;
  if (!LeadingDigitsFast(magnitude, leading)) leading = LeadingDigitsExact(magnitude);
  const DecimalDigits d = RoundHalfUp(leading, shown);

  char* p = std::fill_n(out, padding, ' ');
  *p++ = (x < 0) ? '-' : ' ';
  char digits[kMaxShown];
  WriteDigits(digits, d.digits, shown);
  *p++ = digits[0];
  *p++ = '.';
  p = std::copy(digits + 1, digits + shown, p);
  *p++ = 'E';
  *p++ = d.exponent < 0 ? '-' : '+';
  WriteDigits(p, static_cast<std::uint64_t>(d.exponent < 0 ? -d.exponent : d.exponent), 4);
  return static_cast<std::size_t>(padding + length);
}

std::string FormatReal(long double x, int width) {
  char text[kMaxShown + kFrameChars];
  if (width <= kMaxShown + kFrameChars) return std::string(text, FormatRealTo(text, x, width));
  std::string wide(static_cast<std::size_t>(width), ' ');
  FormatRealTo(wide.data(), x, width);
  return wide;
}
