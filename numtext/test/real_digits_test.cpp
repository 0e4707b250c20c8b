// The integer fast path of FormatReal's 18 digits against the C library's
// exact digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "numtext/real_digits.h"
#include "testing/real6_testing.h"

namespace {

// Checks one value; returns false (after one failure report) on a mismatch.
bool FastMatchesExact(long double magnitude, bool mustBeFast) {
  DecimalDigits fast{0, 0};
  if (!LeadingDigitsFast(magnitude, fast)) {
    if (mustBeFast) ADD_FAILURE() << Text(magnitude) << " took the slow path";
    return !mustBeFast;
  }
  const DecimalDigits exact = LeadingDigitsExact(magnitude);
  if (fast.digits != exact.digits || fast.exponent != exact.exponent) {
    ADD_FAILURE() << Text(magnitude) << ": fast " << fast.digits << "E" << fast.exponent << ", exact "
                  << exact.digits << "E" << exact.exponent;
    return false;
  }
  return true;
}

TEST(LeadingDigits, ExactDigitsOfKnownValues) {
  struct Row {
    long double x;
    std::uint64_t digits;
    int exponent;
  };
  const Row rows[] = {
      {1.0L, 100000000000000000ULL, 0},
      {0.5L, 500000000000000000ULL, -1},
      {99999999.5L, 999999995000000000ULL, 7},
      {FromReal6(ToReal6(0.1L)), 100000000000022737ULL, -1},
      // 2^63 = 9223372036854775808 rounds up at the 18th digit.
      {std::ldexp(1.0L, 63), 922337203685477581ULL, 18},
      // 999999999999999999.5 is no long double; 10^18 - 1 is, with 18 nines.
      {999999999999999999.0L, 999999999999999999ULL, 17},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.x));
    const DecimalDigits exact = LeadingDigitsExact(row.x);
    EXPECT_EQ(exact.digits, row.digits);
    EXPECT_EQ(exact.exponent, row.exponent);
    DecimalDigits fast{0, 0};
    if (LeadingDigitsFast(row.x, fast)) {
      EXPECT_EQ(fast.digits, row.digits);
      EXPECT_EQ(fast.exponent, row.exponent);
    }
  }
}

TEST(LeadingDigits, FastPathTakesEveryRealOfItsRangeAndMatches) {
  // Every Real6 from 1e-20 to below 1e18 must take the fast path.
  std::mt19937_64 random(99);
  for (int i = 0; i < 300000; ++i) {
    Real6 r = Real6OfBits(random());
    r.bytes[5] &= 0x7F;
    const long double x = FromReal6(r);
    const bool inRange = x >= 1E-20L && x < 1E18L;
    if (!FastMatchesExact(x, inRange)) return;
  }
}

TEST(LeadingDigits, FastPathMatchesOnFull64BitValues) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 300000; ++i) {
    const std::uint64_t m = random() | (std::uint64_t{1} << 63);
    const int e = static_cast<int>(random() % 220) - 140;
    const long double x = std::ldexp(static_cast<long double>(m), e - 63);
    if (!FastMatchesExact(x, x >= 1E-10L && x < 1E18L)) return;
  }
}

// Values next to a rounding boundary of the 18th digit: a 19-digit decimal
// ending in 5 (a tie if exact), and its neighbouring long doubles.
TEST(LeadingDigits, FastPathMatchesNextToTiesOfThe18thDigit) {
  std::mt19937_64 random(11);
  for (int i = 0; i < 100000; ++i) {
    char text[64];
    const std::uint64_t digits = 100000000000000000ULL + random() % 900000000000000000ULL;
    const int exponent = static_cast<int>(random() % 50) - 35;
    std::snprintf(text, sizeof text, "%llu5e%d", static_cast<unsigned long long>(digits), exponent - 18);
    const long double x = std::strtold(text, nullptr);
    for (long double v : {x, std::nextafter(x, 0.0L), std::nextafter(x, 1E30L)}) {
      if (!FastMatchesExact(v, false)) return;
    }
  }
  // Exact ties: integers of 19 digits ending in 5 are exact in 64 bits.
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t digits = 100000000000000000ULL + random() % 900000000000000000ULL;
    const long double x = static_cast<long double>(digits * 10 + 5);
    if (!FastMatchesExact(x, false)) return;
  }
}

// FormatReal built independently on the C library's digit string: the 18
// digits of "%.17Le", cut to shown digits half up, carried by hand.
std::string ReferenceFormat(long double x, int width) {
  const int shown = std::clamp(width - 8, 2, 18);
  std::string digits(static_cast<std::size_t>(shown), '0');
  int exponent = 0;
  if (x != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.17Le", std::fabs(x));
    digits = std::string(1, text[0]) + std::string(text + 2, 17);
    exponent = std::atoi(text + 20);
    const bool up = shown < 18 && digits[static_cast<std::size_t>(shown)] >= '5';
    digits.resize(static_cast<std::size_t>(shown));
    int i = shown - 1;
    for (; up && i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
    if (up && i >= 0) ++digits[static_cast<std::size_t>(i)];
    if (up && i < 0) {
      digits = "1" + digits.substr(1);
      ++exponent;
    }
  }
  char exponentText[16];
  std::snprintf(exponentText, sizeof exponentText, "%c%04d", exponent < 0 ? '-' : '+', std::abs(exponent));
  std::string text = std::string(x < 0 ? "-" : " ") + digits[0] + "." + digits.substr(1) + "E" + exponentText;
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

bool FormatMatchesReference(long double x, int width) {
  const std::string got = FormatReal(x, width);
  const std::string expected = ReferenceFormat(x, width);
  if (got == expected) return true;
  ADD_FAILURE() << Text(x) << " at width " << width << ": '" << got << "', expected '" << expected << "'";
  return false;
}

TEST(FormatRealReference, AgreesOnTheDocumentedExamples) {
  EXPECT_EQ(ReferenceFormat(99999999.5L, 16), " 1.0000000E+0008");
  EXPECT_EQ(ReferenceFormat(-0.5L, 23), "-5.00000000000000E-0001");
  EXPECT_EQ(ReferenceFormat(1.0L, 30), "     1.00000000000000000E+0000");
}

// Values next to the half-up boundary of the S-th digit at widths 16 and 23:
// S digits, then a 5, as the nearest long double, its neighbours and the
// nearest Real6.
TEST(FormatRealReference, MatchesNextToHalfUpBoundaries) {
  std::mt19937_64 random(13);
  for (int shown : {8, 15}) {
    for (int i = 0; i < 50000; ++i) {
      char text[64];
      std::uint64_t digits = 1 + random() % 9;
      for (int k = 1; k < shown; ++k) digits = digits * 10 + random() % 10;
      const int exponent = static_cast<int>(random() % 70) - 35;
      std::snprintf(text, sizeof text, "%s%llu5e%d", (i & 1) ? "-" : "", static_cast<unsigned long long>(digits),
                    exponent - shown);
      const long double x = std::strtold(text, nullptr);
      for (long double v : {x, std::nextafter(x, 0.0L), std::nextafter(x, 2 * x), FromReal6(ToReal6(x))}) {
        if (!FormatMatchesReference(v, shown + 8)) return;
      }
    }
  }
}

TEST(FormatRealReference, MatchesOnRandomReal6AtTheFileWidths) {
  std::mt19937_64 random(17);
  for (int i = 0; i < 100000; ++i) {
    const long double x = FromReal6(Real6OfBits(random()));
    for (int width : {8, 16, 23, 30}) {
      if (!FormatMatchesReference(x, width)) return;
    }
  }
}

}  // namespace
