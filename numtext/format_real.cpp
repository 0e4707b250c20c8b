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

// The digits as texts looked up three at a time: "000" .. "999" in the low
// three bytes of a word (the fourth is 0), and for the first two digits
// d1 d2 the first four bytes of the field, ' ', d1, '.', d2.
struct DigitTexts {
  std::uint32_t three[1000];
  std::uint64_t firstTwo[100];
  constexpr DigitTexts() : three(), firstTwo() {
    for (int i = 0; i < 1000; ++i) {
      three[i] = static_cast<std::uint32_t>('0' + i / 100) | static_cast<std::uint32_t>('0' + i / 10 % 10) << 8 |
                 static_cast<std::uint32_t>('0' + i % 10) << 16;
    }
    for (int i = 0; i < 100; ++i) {
      firstTwo[i] = std::uint64_t{' '} | static_cast<std::uint64_t>('0' + i / 10) << 8 | std::uint64_t{'.'} << 16 |
                    static_cast<std::uint64_t>('0' + i % 10) << 24;
    }
  }
};
constexpr DigitTexts kDigitTexts;

// "E+00dd" / "E-00dd" for exponents -99 .. 99, in bytes 2 .. 7 of a word
// whose bytes 0 and 1 are left for the last two digits.
constexpr int kMaxTwoDigitExponent = 99;
constexpr std::uint64_t ExponentText(int e) {
  const int magnitude = e < 0 ? -e : e;
  const char text[6] = {'E', e < 0 ? '-' : '+', '0', '0', static_cast<char>('0' + magnitude / 10),
                        static_cast<char>('0' + magnitude % 10)};
  std::uint64_t word = 0;
  for (int i = 0; i < 6; ++i) word |= static_cast<std::uint64_t>(static_cast<unsigned char>(text[i])) << (8 * (i + 2));
  return word;
}
struct ExponentTexts {
  std::uint64_t word[2 * kMaxTwoDigitExponent + 1];
  constexpr ExponentTexts() : word() {
    for (int e = -kMaxTwoDigitExponent; e <= kMaxTwoDigitExponent; ++e) word[e + kMaxTwoDigitExponent] = ExponentText(e);
  }
};
constexpr ExponentTexts kExponentTexts;

// The 16 bytes of 8 digits (10^7 <= kept < 10^8) and an exponent text
// word, as two 8-byte stores built in registers:
// sign, d1, '.', d2 .. d6 | d7, d8, 'E', sign, '0', '0', two exponent digits,
// with the digits in three pieces, d1 d2 | d3 d4 d5 | d6 d7 d8.
// v * 1099511628 >> 40 is v / 1000 and v * 1125899907 >> 50 is v / 10^6 for
// v < 10^8: the factors are 2^40 / 10^3 and 2^50 / 10^6 rounded up, too
// large by 0.224 and 0.157, and a factor 2^s / d + r gives v / d cut as long
// as v * r / 2^s < 1 / d, below 4.9 * 10^9 and 7.1 * 10^9 here.
inline void WriteWidth16Text(char* out, bool negative, std::uint64_t kept, std::uint64_t exponentText) {
  const std::uint64_t thousands = (kept * 1099511628) >> 40;
  const std::uint64_t millions = (kept * 1125899907) >> 50;
  const std::uint64_t last = kDigitTexts.three[kept - thousands * 1000];
  const std::uint64_t middle = kDigitTexts.three[thousands - millions * 1000];
  const std::uint64_t sign = static_cast<std::uint64_t>(negative) * ('-' ^ ' ');  // turns ' ' into '-'
  const std::uint64_t first = (kDigitTexts.firstTwo[millions] ^ sign) | middle << 32 | last << 56;
  const std::uint64_t second = last >> 8 | exponentText;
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
  if (exponent < -kMaxTwoDigitExponent || exponent > kMaxTwoDigitExponent) return false;
  WriteWidth16Text(out, negative, kept, kExponentTexts.word[exponent + kMaxTwoDigitExponent]);
  return true;
}

// Width 16 of a stored value v = m * 2^(b - 39), m of 40 bits and b of a
// Real6 (-128 .. 126), without its 18 digits. With E its decimal exponent,
// v * 10^(7 - E) = m * P / 2^64 for P = 10^(7 - E) * 2^(b + 25): the high
// word of the product m * P is the 8 digits shown, the low word F the
// fraction f = F / 2^64 below them. P lies in (2^47, 2^52) since the 8
// digits and m lie in [10^7, 10^8) and [2^39, 2^40).
//
// Rounding to 18 digits and then half up at 8 rounds up exactly when
// round(f * 10^10) >= 5 * 10^9, ties to even, that is when f * 10^10 >=
// 4999999999.5 (the tie goes to the even 5000000000): when F >= kHalfUp. A
// carry of the rounding into the 19th digit becomes that same rounding up.
//
// P = 5^k * 2^(k + b + 25) with k = 7 - E is a whole number, exact, from
// 2^-46 to below 10^8 (k >= 0 and k + b + 25 >= 0); elsewhere it is cut,
// and m * P falls short of the true product by less than m < 2^40. F is
// therefore decided at once only outside [kHalfUp - 2^40, kHalfUp), one
// value in 2^24; inside, P's next 64 bits bring the shortfall below 2, and
// only an F in [kHalfUp - 2, kHalfUp) is left to the exact digits. A true
// product that reaches the next whole number has F >= kHalfUp too, and
// rounding up gives the same kept digits.
//
// E is the exponent e of 2^b or e + 1; the binade's table says from which m
// on it is e + 1. That m is where the 8 digits at e would round up to 10^8:
// from there on the digits at e + 1 are 9999999 and a fraction of at least
// 0.9499999, which rounds up to 10^7, the same text without a carry. (With
// a cut P that m may lie a little too high; the values below it that round
// up to 10^8 have an F in the band, and the carry is made there.)
constexpr int kStoredBits = 40;
constexpr int kLowestStoredBinade = -128;  // 2^-128, the smallest Real6
constexpr int kStoredBinadeCount = 255;    // up to 2^126
constexpr std::uint64_t kHalfUp = static_cast<std::uint64_t>(
    ((static_cast<Uint128>(kDroppedAt16 - 1) << 63) + kDroppedAt16 - 1) / kDroppedAt16);
constexpr std::uint64_t kCutSlack = std::uint64_t{1} << kStoredBits;
constexpr std::uint64_t kRefinedSlack = 2;
constexpr std::uint64_t kNoStoredSignificand = std::uint64_t{1} << kStoredBits;

// floor(5^a * 2^s) and whether it is exact; requires the result below
// 2^127 and the divisor, 5^-a or 2^-s, below 2^120: true of every a and s
// used.
struct ScaledPower {
  Uint128 value;
  bool exact;
};
constexpr ScaledPower FloorOfFivesAndTwos(int a, int s) {
  Uint128 numerator = 1;
  Uint128 divisor = 1;
  for (int i = 0; i < (a < 0 ? -a : a); ++i) (a < 0 ? divisor : numerator) *= 5;
  if (s < 0) divisor <<= -s;
  Uint128 quotient = numerator / divisor;
  Uint128 remainder = numerator % divisor;
  for (int i = 0; i < s; ++i) {
    const bool bit = 2 * remainder >= divisor;
    quotient = 2 * quotient + bit;
    remainder = 2 * remainder - (bit ? divisor : 0);
  }
  return {quotient, remainder == 0};
}

// A binade's two decimal exponents, e (index 0) and e + 1, in one cache
// line: the first m at e + 1 (2^40 for none), and for each exponent P, the
// next 64 bits of a cut P, the text of E and whether P is cut.
struct alignas(64) StoredBinade {
  std::uint64_t nextExponent;
  std::uint64_t power[2];
  std::uint64_t lowPower[2];
  std::uint64_t exponentText[2];
  std::uint32_t cut[2];
};
struct StoredBinades {
  StoredBinade binade[kStoredBinadeCount];
  constexpr StoredBinades() : binade() {
    for (int i = 0; i < kStoredBinadeCount; ++i) {
      const int b = kLowestStoredBinade + i;
      const int e = FloorLog10Pow2(b);
      StoredBinade& entry = binade[i];
      for (int c = 0; c < 2; ++c) {
        // P and its next 64 bits: 5^k * 2^(k + b + 25 + 64), cut to a whole number.
        const int k = kShownAt16 - 1 - (e + c);
        const ScaledPower p = FloorOfFivesAndTwos(k, k + b + (64 - (kStoredBits - 1)) + 64);
        entry.power[c] = static_cast<std::uint64_t>(p.value >> 64);
        entry.lowPower[c] = static_cast<std::uint64_t>(p.value);
        entry.exponentText[c] = ExponentText(e + c);
        entry.cut[c] = !p.exact || entry.lowPower[c] != 0;
      }
      // m * P >= (10^8 - 1) * 2^64 + kHalfUp at e.
      const Uint128 roundsTo10To8 = (static_cast<Uint128>(kPowersOfTen[kShownAt16] - 1) << 64) + kHalfUp;
      const Uint128 first = (roundsTo10To8 + entry.power[0] - 1) / entry.power[0];
      entry.nextExponent = first < kNoStoredSignificand ? static_cast<std::uint64_t>(first) : kNoStoredSignificand;
    }
  }
};
constexpr StoredBinades kStoredBinades;

constexpr std::uint64_t kUnusedBits = (std::uint64_t{1} << (52 - (kStoredBits - 1))) - 1;

// A stored value's significand m and the part of its binade's table that
// holds its decimal exponent; requires a stored value other than zero.
struct StoredScale {
  std::uint64_t significand;
  const StoredBinade* binade;
  int next;  // 1 for e + 1
};
[[gnu::always_inline]] inline StoredScale ScaleOfStored(std::uint64_t bits, std::uint64_t index) {
  const std::uint64_t m = ((bits << 12) >> 25) | (std::uint64_t{1} << (kStoredBits - 1));
  const StoredBinade& binade = kStoredBinades.binade[index];
  return {m, &binade, m >= binade.nextExponent};
}

// The binade's index; a zero or a denormal wraps round to a large one.
std::uint64_t BinadeIndex(std::uint64_t bits) { return ((bits << 1) >> 53) - (1023 + kLowestStoredBinade); }

bool IsStoredNonZero(std::uint64_t bits, std::uint64_t index) {
  return index < kStoredBinadeCount && (bits & kUnusedBits) == 0;
}

enum class StoredText { kWritten, kNotStored, kNearThreshold };

// The text of a stored value other than zero, unless its F lies in the band
// [kHalfUp - 2^40, kHalfUp); nothing is written then, nor for any other value.
[[gnu::always_inline]] inline StoredText WriteStoredText(char* out, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const std::uint64_t index = BinadeIndex(bits);
  if (!IsStoredNonZero(bits, index)) [[unlikely]] return StoredText::kNotStored;
  const StoredScale s = ScaleOfStored(bits, index);
  const Uint128 product = static_cast<Uint128>(s.significand) * s.binade->power[s.next];
  const std::uint64_t fraction = static_cast<std::uint64_t>(product);
  if (fraction - (kHalfUp - kCutSlack) < kCutSlack) [[unlikely]] return StoredText::kNearThreshold;
  const std::uint64_t kept = static_cast<std::uint64_t>(product >> 64) + (fraction >= kHalfUp);
  WriteWidth16Text(out, (bits >> 63) != 0, kept, s.binade->exponentText[s.next]);
  return StoredText::kWritten;
}

// The same product again with P's next 64 bits, for a stored value whose F
// fell in the band; false, writing nothing, where even that cannot tell.
[[gnu::cold]] bool WriteStoredNearThreshold(char* out, double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const StoredScale s = ScaleOfStored(bits, BinadeIndex(bits));
  const StoredBinade& binade = *s.binade;
  const Uint128 product = static_cast<Uint128>(s.significand) * binade.power[s.next] +
                          ((static_cast<Uint128>(s.significand) * binade.lowPower[s.next]) >> 64);
  const std::uint64_t fraction = static_cast<std::uint64_t>(product);
  if (binade.cut[s.next] && fraction - (kHalfUp - kRefinedSlack) < kRefinedSlack) return false;
  std::uint64_t kept = static_cast<std::uint64_t>(product >> 64) + (fraction >= kHalfUp);
  std::uint64_t exponentText = binade.exponentText[s.next];
  if (kept == kPowersOfTen[kShownAt16]) {  // only at e, with a cut P
    kept = kPowersOfTen[kShownAt16 - 1];
    exponentText = binade.exponentText[1];
  }
  WriteWidth16Text(out, (bits >> 63) != 0, kept, exponentText);
  return true;
}

// -0 too: zero has no sign.
void WriteZeroWidth16(char* out) { std::memcpy(out, " 0.0000000E+0000", kWidth16); }

// Every width and value but the stored ones at width 16.
[[gnu::noinline]] std::size_t FormatDoubleOtherwise(char* out, double x, int width) {
  if (width == kWidth16 && x == 0) {
    WriteZeroWidth16(out);
    return kWidth16;
  }
  DecimalDigits leading;
  if (!LeadingDigitsOfDouble(std::fabs(x), leading)) return FormatRealTo(out, x, width);
  if (width == kWidth16 && WriteWidth16(out, std::signbit(x), leading)) return kWidth16;
  return WriteExponentForm(out, x < 0, leading, width);
}

[[gnu::noinline, gnu::cold]] std::size_t FormatStoredNearThreshold(char* out, double x) {
  if (WriteStoredNearThreshold(out, x)) return kWidth16;
  return FormatDoubleOtherwise(out, x, kWidth16);
}

}  // namespace

bool WriteStoredWidth16(char* out, double x) {
  switch (WriteStoredText(out, x)) {
    case StoredText::kWritten:
      return true;
    case StoredText::kNearThreshold:
      return WriteStoredNearThreshold(out, x);
    case StoredText::kNotStored:
      break;
  }
  if (x != 0) return false;
  WriteZeroWidth16(out);
  return true;
}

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
  if (width == kWidth16) [[likely]] {
    const StoredText written = WriteStoredText(out, x);
    if (written == StoredText::kWritten) [[likely]] return kWidth16;
    if (written == StoredText::kNearThreshold) return FormatStoredNearThreshold(out, x);
  }
  return FormatDoubleOtherwise(out, x, width);
}

std::string FormatReal(long double x, int width) {
  char text[kMaxShown + kFrameChars];
  if (width <= kMaxShown + kFrameChars) return std::string(text, FormatRealTo(text, x, width));
  std::string wide(static_cast<std::size_t>(width), ' ');
  FormatRealTo(wide.data(), x, width);
  return wide;
}
