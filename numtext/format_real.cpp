// FormatReal: exponent form with a 4-digit exponent.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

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

// The text of a magnitude's 18 leading digits with the sign of negative.
std::size_t WriteExponentForm(char* out, bool negative, DecimalDigits leading, int width) {
  const int shown = ShownDigits(width);
  const int length = shown + kFrameChars;
  const int padding = std::max(width - length, 0);
  const DecimalDigits d = RoundHalfUp(leading, shown);

  char* p = std::fill_n(out, padding, ' ');
  *p++ = negative ? '-' : ' ';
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

// Width 16, the level files' width: 8 digits, written without a division
// by a variable and without a loop.
constexpr int kWidth16 = 16;
constexpr int kShownAt16 = kWidth16 - kFrameChars;
constexpr std::uint64_t kDroppedAt16 = kPowersOfTen[kLeadingDigits - kShownAt16];  // 10^10

static_assert(std::endian::native == std::endian::little, "digits are stored lowest byte first");

// value < 10^8 as eight ASCII digits, the first in the lowest byte: the
// halves of four digits in two 32-bit lanes, split into pairs in 16-bit
// lanes, then into tens and ones in bytes, each lane at once.
// x * 5243 >> 19 is x / 100 for x < 43699, x * 103 >> 10 is x / 10 for x < 179.
std::uint64_t EightDigits(std::uint64_t value) {
  const std::uint64_t high = value / 10000;
  const std::uint64_t fours = high | ((value - high * 10000) << 32);
  const std::uint64_t hundreds = ((fours * 5243) >> 19) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = hundreds | ((fours - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t ones = pairs - tens * 10;
  return tens | (ones << 8) | 0x3030303030303030ULL;
}

// The text of 8 digits (10^7 <= kept < 10^8) and an exponent of at most two
// digits, as two 8-byte stores built in registers:
// sign, d1, '.', d2 .. d6 | d7, d8, 'E', sign, '0', '0', two exponent digits.
void WriteWidth16Text(char* out, bool negative, std::uint64_t kept, int exponent) {
  const std::uint64_t digits = EightDigits(kept);
  const unsigned magnitude = static_cast<unsigned>(exponent < 0 ? -exponent : exponent);
  const std::uint64_t exponentDigits =
      static_cast<unsigned char>(kDigitPairs.text[2 * magnitude]) |
      static_cast<std::uint64_t>(static_cast<unsigned char>(kDigitPairs.text[2 * magnitude + 1])) << 8;
  const std::uint64_t first = static_cast<std::uint64_t>(negative ? '-' : ' ') | ((digits & 0xFF) << 8) |
                              (std::uint64_t{'.'} << 16) | ((digits & 0xFFFFFFFFFF00ULL) << 16);
  const std::uint64_t second = (digits >> 48) | (std::uint64_t{'E'} << 16) |
                               (static_cast<std::uint64_t>(exponent < 0 ? '-' : '+') << 24) |
                               (std::uint64_t{'0'} << 32) | (std::uint64_t{'0'} << 40) | (exponentDigits << 48);
  std::memcpy(out, &first, sizeof first);
  std::memcpy(out + sizeof first, &second, sizeof second);
}

// Returns false, writing nothing, for an exponent of more than two digits.
bool WriteWidth16(char* out, bool negative, DecimalDigits leading) {
  std::uint64_t kept = leading.digits / kDroppedAt16;
  int exponent = leading.exponent;
  kept += leading.digits - kept * kDroppedAt16 >= kDroppedAt16 / 2;  // half up
  if (kept == kPowersOfTen[kShownAt16]) {
    kept = kPowersOfTen[kShownAt16 - 1];
    ++exponent;
  }
  if (exponent <= -100 || exponent >= 100) return false;
  WriteWidth16Text(out, negative, kept, exponent);
  return true;
}

// Width 16 for a stored value v = m * 2^e (m of 40 bits) from 10^-3 to below
// 10^8, without the 18 digits. W = v * 10^(7 - E) = m * 5^k * 2^(e + k)
// with k = 7 - E in 0 .. 10 is exact in 64 bits (5^10 < 2^24); its integer
// part holds the 8 digits shown, and R, the r = -(e + k) bits below, its
// fraction f = R / 2^r. Rounding to 18 digits and then half up at 8 rounds
// up exactly when round(f * 10^10) >= 5 * 10^9, ties to even, that is when
// f * 10^10 >= 4999999999.5 (the tie goes to the even 5000000000): when
// R >= kHalfUpThresholds[r] = ceil((10^10 - 1) * 2^(r - 1) / 10^10). A carry
// of the rounding into the 19th digit becomes that same rounding up.
constexpr int kMaxStoredPower = 10;
constexpr int kStoredBits = 40;

struct HalfUpThresholds {
  std::uint64_t value[64];
  constexpr HalfUpThresholds() : value() {
    for (int r = 1; r < 64; ++r) {
      const Uint128 scaled = static_cast<Uint128>(kDroppedAt16 - 1) << (r - 1);
      value[r] = static_cast<std::uint64_t>((scaled + kDroppedAt16 - 1) / kDroppedAt16);
    }
  }
};
constexpr HalfUpThresholds kHalfUpThresholds;

// Returns false, writing nothing, outside that range or for a value of more
// than 40 significant bits.
bool WriteStoredWidth16(char* out, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  constexpr std::uint64_t kUnused = (std::uint64_t{1} << (52 - (kStoredBits - 1))) - 1;
  if (biased == 0 || biased == 0x7FF || (bits & kUnused) != 0) return false;
  const std::uint64_t m = ((bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) >> 13;
  const int e = biased - 1023 - (kStoredBits - 1);
  // E is this guess or one more; with one more the 8 digits are 9.
  int exponent = FloorLog10Pow2(biased - 1023);
  int k = kShownAt16 - 1 - exponent;
  int r = -(e + k);
  if (k < 1 || k > kMaxStoredPower || r < 2 || r > 62) return false;
  std::uint64_t w = m * kSmallPowersOfFive.value[k];
  if ((w >> r) >= kPowersOfTen[kShownAt16]) {
    // m * 5^(k-1) is w / 5, exactly: multiplying by the inverse of 5 modulo 2^64.
    w *= 0xCCCCCCCCCCCCCCCDULL;
    ++exponent;
    ++r;
  }
  std::uint64_t kept = w >> r;
  kept += (w & ((std::uint64_t{1} << r) - 1)) >= kHalfUpThresholds.value[r];
  if (kept == kPowersOfTen[kShownAt16]) {
    kept = kPowersOfTen[kShownAt16 - 1];
    ++exponent;
  }
  WriteWidth16Text(out, (bits >> 63) != 0, kept, exponent);
  return true;
}

}  // namespace

std::size_t FormatRealTo(char* out, long double x, int width) {
  // A NaN is written as zero, an infinity as the largest finite value of its sign.
  if (std::isnan(x)) x = 0;
  if (std::isinf(x)) x = x < 0 ? -LDBL_MAX : LDBL_MAX;
  const long double magnitude = std::fabs(x);
  DecimalDigits leading;
  if (!LeadingDigitsFast(magnitude, leading)) leading = LeadingDigitsExact(magnitude);
  return WriteExponentForm(out, x < 0, leading, width);
}

std::size_t FormatDoubleTo(char* out, double x, int width) {
  if (width == kWidth16 && WriteStoredWidth16(out, x)) return kWidth16;
  DecimalDigits leading;
  if (!LeadingDigitsOfDouble(std::fabs(x), leading)) return FormatRealTo(out, x, width);
  if (width == kWidth16 && WriteWidth16(out, std::signbit(x), leading)) return kWidth16;
  return WriteExponentForm(out, x < 0, leading, width);
}

std::string FormatReal(long double x, int width) {
  char text[kMaxShown + kFrameChars];
  if (width <= kMaxShown + kFrameChars) return std::string(text, FormatRealTo(text, x, width));
  std::string wide(static_cast<std::size_t>(width), ' ');
  FormatRealTo(wide.data(), x, width);
  return wide;
}
