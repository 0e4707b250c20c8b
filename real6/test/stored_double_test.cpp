// Stored values held as doubles: StoredDouble, Real6ToDouble and
// Real6FromDouble against ToReal6 and FromReal6, over random values and the
// values next to every rounding boundary.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "real6/stored_double.h"
#include "testing/real6_testing.h"

namespace {

// The long double of sign, 64-bit significand (integer bit set) and binary
// exponent e: the value lies in [2^e, 2^(e+1)).
long double Extended(bool negative, std::uint64_t significand, int e) {
  const long double x = std::ldexp(static_cast<long double>(significand), e - 63);
  return negative ? -x : x;
}

// Checks one value; returns false (after one failure report) on a mismatch.
bool StoredMatches(long double x) {
  const double fast = StoredDouble(x);
  const double slow = Real6ToDouble(ToReal6(x));
  if (std::bit_cast<std::uint64_t>(fast) == std::bit_cast<std::uint64_t>(slow)) return true;
  ADD_FAILURE() << Text(x) << ": StoredDouble " << Bits(fast) << ", ToReal6 " << Bits(slow);
  return false;
}

TEST(StoredDouble, MatchesToReal6AtTheSpecialValues) {
  constexpr long double kInfinity = std::numeric_limits<long double>::infinity();
  const long double rows[] = {
      0.0L, -0.0L, 1.0L, -1.0L, 0.1L, kInfinity, -kInfinity, std::numeric_limits<long double>::quiet_NaN(),
      std::numeric_limits<long double>::denorm_min(), std::numeric_limits<long double>::min(),
      std::numeric_limits<long double>::max(), 1E-40L, 1E300L,
      // The ends of the range: 2^-128 and just below, 2^126 and 2^127 and
      // the largest Real6, and a value rounding up to 2^127.
      std::ldexp(1.0L, -128), std::nextafter(std::ldexp(1.0L, -128), 0.0L), std::ldexp(1.0L, -127),
      std::nextafter(std::ldexp(1.0L, -127), 0.0L), std::ldexp(1.0L, 126), std::ldexp(1.0L, 127),
      std::nextafter(std::ldexp(1.0L, 126), 0.0L), std::nextafter(std::ldexp(1.0L, 127), 0.0L),
      FromReal6(kReal6Max), -FromReal6(kReal6Max)};
  for (const long double x : rows) {
    SCOPED_TRACE(Text(x));
    StoredMatches(x);
  }
}

// The 24 bits below the 40 kept ones decide the rounding; the 11 below the
// 53 of a double decide how hi rounds. Each pattern sits at one of those
// edges: exact ties at bit 40, one unit either side, and the patterns whose
// 53-bit rounding lands exactly on the tie of bit 40 from below or above.
TEST(StoredDouble, MatchesToReal6NextToEveryRoundingEdge) {
  const std::uint64_t lowPatterns[] = {
      0x000000, 0x000001, 0x0003FF, 0x000400, 0x000401, 0x0007FF, 0x000800,  // bits of lo only
      0x7FF800, 0x7FFBFF, 0x7FFC00, 0x7FFC01, 0x7FFFFF,                      // just below the tie
      0x800000, 0x800001, 0x8003FF, 0x800400, 0x800401, 0x8007FF,            // the tie and just above
      0xFFFBFF, 0xFFFC00, 0xFFFFFF, 0x7FFFFE, 0x400000, 0xC00000};
  std::mt19937_64 random(41);
  for (const std::uint64_t low : lowPatterns) {
    for (int i = 0; i < 2000; ++i) {
      std::uint64_t high = (random() | (std::uint64_t{1} << 63)) & ~std::uint64_t{0xFFFFFF};
      if (i % 8 == 0) high = ~std::uint64_t{0xFFFFFF};           // all 40 ones: the carry into the exponent
      if (i % 8 == 1) high = std::uint64_t{1} << 63;             // a power of two
      const int e = static_cast<int>(random() % 270) - 135;  // beyond both ends of the range
      if (!StoredMatches(Extended(i & 1, high | low, e))) return;
    }
  }
}

TEST(StoredDouble, MatchesToReal6OnRandomValues) {
  std::mt19937_64 random(43);
  for (int i = 0; i < 1000000; ++i) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    const int e = static_cast<int>(random() % 300) - 150;
    if (!StoredMatches(Extended(random() & 1, significand, e))) return;
  }
}

// Results of working-precision arithmetic on stored values, the values the
// contour run stores: interpolations and means.
TEST(StoredDouble, MatchesToReal6OnArithmeticOfStoredValues) {
  std::mt19937_64 random(47);
  std::uniform_real_distribution<double> uniform(-2.0, 2.0);
  for (int i = 0; i < 300000; ++i) {
    const long double a = FromReal6(ToReal6(uniform(random)));
    const long double b = FromReal6(ToReal6(uniform(random) * 1000));
    const long double c = FromReal6(ToReal6(uniform(random)));
    const long double t = (c - a) / (b - a);
    for (const long double x : {t, t * (b - a) + a, ((a + b) + c) * 0.25L, a * b * c}) {
      if (!StoredMatches(x)) return;
    }
  }
}

// The double form rounds exactly as ToReal6 rounds the same value.
TEST(StoredDouble, OfADoubleMatchesToReal6) {
  std::mt19937_64 random(97);
  for (int i = 0; i < 500000; ++i) {
    double d = std::bit_cast<double>(random());  // NaNs, infinities and denormals included
    if (i % 4 == 0) d = std::bit_cast<double>((random() & ~std::uint64_t{0x1FFF}) | (i % 8 == 0 ? 0x1000 : 0xFFF));
    const double got = StoredDouble(d);
    const double expected = Real6ToDouble(ToReal6(static_cast<long double>(d)));
    ASSERT_EQ(Bits(got), Bits(expected)) << Bits(d);
  }
}

TEST(Real6ToDouble, IsFromReal6ForEveryPattern) {
  std::mt19937_64 random(53);
  for (int i = 0; i < 300000; ++i) {
    Real6 r = Real6OfBits(random());
    if (i % 16 == 0) r.bytes[0] = 0;  // zero patterns with junk in the other bytes
    const long double expected = FromReal6(r);
    const double got = Real6ToDouble(r);
    ASSERT_EQ(static_cast<long double>(got), expected) << Hex(r);
    ASSERT_FALSE(std::signbit(got) && got == 0) << Hex(r);
    // And back: the same stored value, in its one zero pattern.
    ASSERT_EQ(Hex(Real6FromDouble(got)), Hex(ToReal6(expected))) << Hex(r);
  }
}

TEST(Real6FromDouble, IsToReal6ForEveryDouble) {
  std::mt19937_64 random(59);
  for (int i = 0; i < 300000; ++i) {
    const double d = std::bit_cast<double>(random());  // NaNs, infinities and denormals included
    ASSERT_EQ(Hex(Real6FromDouble(d)), Hex(ToReal6(static_cast<long double>(d)))) << Bits(d);
  }
  for (const double d : {0.0, -0.0, 1.0, 0x1p-128, 0x1.fffp-129, 0x1p126, 0x1.ffffffffffp126, 0x1p127,
                         0x1.00000000008p0, 0x1.00000000018p0, 0x1.ffffffffffcp0}) {
    EXPECT_EQ(Hex(Real6FromDouble(d)), Hex(ToReal6(static_cast<long double>(d)))) << Bits(d);
  }
}

}  // namespace
