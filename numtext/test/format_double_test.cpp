// FormatDoubleTo against FormatRealTo, and the digits of a double against the
// C library's, over random stored values and the values next to every
// rounding boundary.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "numtext/real_digits.h"
#include "testing/real6_testing.h"

namespace {

// Checks one value at one width; returns false (after one failure report) on
// a mismatch.
bool FormatDoubleMatches(double d, int width) {
  char fast[64];
  char slow[64];
  std::memset(fast, '#', sizeof fast);
  std::memset(slow, '#', sizeof slow);
  const std::size_t fastLength = FormatDoubleTo(fast, d, width);
  const std::size_t slowLength = FormatRealTo(slow, static_cast<long double>(d), width);
  const std::string got(fast, fastLength);
  const std::string expected(slow, slowLength);
  if (got == expected && std::memcmp(fast, slow, sizeof fast) == 0) return true;
  ADD_FAILURE() << Bits(d) << " at width " << width << ": '" << got << "', expected '" << expected << "'";
  return false;
}

TEST(FormatDoubleTo, WritesFormatRealToTextOfEveryDouble) {
  std::mt19937_64 random(61);
  for (int i = 0; i < 200000; ++i) {
    const double d = std::bit_cast<double>(random());
    for (int width : {0, 10, 16, 23, 26, 30}) {
      if (!FormatDoubleMatches(d, width)) return;
    }
  }
  for (const double d : {0.0, -0.0, 1.0, -0.5, 99999999.5, 1E18, 1E-15, 0x1p-128, 5E-324,
                         std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    FormatDoubleMatches(d, 16);
  }
}

TEST(FormatDoubleTo, WritesFormatRealToTextOfEveryStoredValue) {
  std::mt19937_64 random(67);
  for (int i = 0; i < 300000; ++i) {
    const double d = Real6ToDouble(Real6OfBits(random()));
    for (int width : {16, 23}) {
      if (!FormatDoubleMatches(d, width)) return;
    }
  }
}

// S digits then a 5: next to the half-up boundary of the S-th digit, as the
// nearest double, its neighbours and the nearest stored value.
TEST(FormatDoubleTo, MatchesNextToHalfUpBoundaries) {
  std::mt19937_64 random(71);
  for (int shown : {2, 8, 15, 18}) {
    for (int i = 0; i < 30000; ++i) {
      std::uint64_t digits = 1 + random() % 9;
      for (int k = 1; k < shown; ++k) digits = digits * 10 + random() % 10;
      char text[64];
      std::snprintf(text, sizeof text, "%llu5e%d", static_cast<unsigned long long>(digits),
                    static_cast<int>(random() % 70) - 35 - shown);
      const double d = std::strtod(text, nullptr);
      for (const double v : {d, std::nextafter(d, 0.0), std::nextafter(d, 2 * d), Real6ToDouble(ToReal6(d))}) {
        if (!FormatDoubleMatches(v, shown + 8)) return;
      }
    }
  }
}

// Stored values of the range the level files hold most (10^-3 to 10^8),
// where FormatDoubleTo has a path of its own: random ones, and ones built so
// that the part below their 8th digit, f, lies just below or at the
// smallest fraction that rounds up through the 18 digits, 0.49999999995
// (for v = m * 2^-(r + k), m of 40 bits, f is m * 5^k mod 2^r over 2^r).
TEST(FormatDoubleTo, StoredValuesOfTheFileRangeMatch) {
  std::mt19937_64 random(79);
  for (int i = 0; i < 300000; ++i) {
    Real6 r = Real6OfBits(random());
    r.bytes[0] = static_cast<std::uint8_t>(129 - 10 + random() % 37);  // 2^-10 .. 2^26
    if (!FormatDoubleMatches(Real6ToDouble(r), 16)) return;
  }
  __extension__ typedef unsigned __int128 Uint128;
  const Uint128 tenTo10 = 10000000000ULL;
  int placed[3] = {};  // values with f just below, at and above the threshold
  for (int k = 1; k <= 10; ++k) {
    std::uint64_t fivePower = 1;
    for (int n = 0; n < k; ++n) fivePower *= 5;
    // The inverse of 5^k modulo 2^64, by Newton's iteration.
    std::uint64_t inverse = fivePower;
    for (int n = 0; n < 6; ++n) inverse *= 2 - fivePower * inverse;
    for (int bits = 20; bits <= 40; ++bits) {
      const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
      const std::uint64_t threshold =
          static_cast<std::uint64_t>(((tenTo10 - 1) << (bits - 1)) / tenTo10 + 1);  // not a whole number
      for (const std::uint64_t below : {threshold - 1, threshold, threshold + 1}) {
        // m = low + t * 2^bits with m * 5^k = below (mod 2^bits) and m of 40 bits.
        const std::uint64_t low = (below * inverse) & mask;
        for (std::uint64_t t = 0; t < 4; ++t) {
          const std::uint64_t m = (std::uint64_t{1} << 39) + ((low + (t << bits)) & ((std::uint64_t{1} << 39) - 1));
          if (((m * fivePower) & mask) != below) continue;
          const double v = std::ldexp(static_cast<double>(m), -bits - k);
          if (!FormatDoubleMatches(v, 16) || !FormatDoubleMatches(-v, 16)) return;
          // f is the fraction below the 8th digit when v * 10^k has 8 digits.
          if (LeadingDigitsExact(v).exponent == 7 - k) ++placed[below - threshold + 1];
        }
      }
    }
  }
  // The construction must reach both sides of the threshold to show anything.
  EXPECT_GT(placed[0], 0);
  EXPECT_GT(placed[1], 0);
}

// Checks LeadingDigitsOfDouble against the C library's digits; returns false
// (after one failure report) on a mismatch or a slow path where none is due.
bool DoubleDigitsMatch(double d, bool mustBeFast) {
  DecimalDigits fast{0, 0};
  if (!LeadingDigitsOfDouble(d, fast)) {
    if (mustBeFast) ADD_FAILURE() << Bits(d) << " took the slow path";
    return !mustBeFast;
  }
  const DecimalDigits exact = LeadingDigitsExact(d);
  if (fast.digits == exact.digits && fast.exponent == exact.exponent) return true;
  ADD_FAILURE() << Bits(d) << ": fast " << fast.digits << "E" << fast.exponent << ", exact " << exact.digits << "E"
                << exact.exponent;
  return false;
}

TEST(LeadingDigitsOfDouble, TakesTheFastPathOverItsRangeAndMatches) {
  std::mt19937_64 random(73);
  for (int i = 0; i < 300000; ++i) {
    Real6 r = Real6OfBits(random());
    r.bytes[5] &= 0x7F;
    const double stored = Real6ToDouble(r);
    if (!DoubleDigitsMatch(stored, stored >= 1E-20 && stored < 1E18)) return;
    const double d = std::ldexp(static_cast<double>(random() >> 11 | std::uint64_t{1} << 52),
                                static_cast<int>(random() % 180) - 120);
    if (!DoubleDigitsMatch(d, d >= 1E-15 && d < 1E18)) return;
  }
}

}  // namespace
