// ToReal6, FromReal6 and SameReal6.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "real6/real6.h"
#include "testing/real6_testing.h"

namespace {

// Real6 of sign, biased exponent and 39-bit fraction, built byte by byte.
Real6 Make(bool negative, int exponent, std::uint64_t fraction) {
  // Byte 0 takes the biased exponent, where 129 stands for 2^0, and bytes 1 to 5 take the fraction
  // from its lowest byte up. For 3 = 1.5 * 2^1 the exponent is 130 and the fraction 2^38, which
  // lands as 0x40 in byte 5.
  Real6 r{};
  r.bytes[0] = static_cast<std::uint8_t>(exponent);
  for (int i = 1; i <= 5; ++i) r.bytes[i] = static_cast<std::uint8_t>(fraction >> (8 * (i - 1)));
  // Bit 7 of byte 5 is the sign, not a fraction bit; masking it first keeps a fraction wider than
  // 39 bits from setting it.
  r.bytes[5] = static_cast<std::uint8_t>((r.bytes[5] & 0x7F) | (negative ? 0x80 : 0));
  return r;
}

constexpr std::uint64_t kAllFraction = (std::uint64_t{1} << 39) - 1;

struct ToReal6Row {
  const char* name;
  long double x;
  Real6 expected;
};

// Results are compared as bytes, so a zero with a sign or leftover fraction bits would fail
// although its value is right. The lower limit looks at the value before rounding, while the upper
// one also catches a value that reaches 2^127 only by rounding, such as (2^41 - 1) * 2^86, whose
// last one is a tie.
TEST(ToReal6, StoresTheDocumentedBitPatterns) {
  const ToReal6Row rows[] = {
      {"zero", 0.0L, kReal6Zero},
      {"negative zero keeps no sign", -0.0L, kReal6Zero},
      {"one", 1.0L, kReal6One},
      {"minus one", -1.0L, Make(true, 129, 0)},
      {"one half", 0.5L, Make(false, 128, 0)},
      {"three", 3.0L, Make(false, 130, std::uint64_t{1} << 38)},
      {"1E-40 is below the range", 1E-40L, kReal6Zero},
      {"2^-128 is the smallest", std::ldexp(1.0L, -128), Make(false, 1, 0)},
      {"just below 2^-128 is zero even if it would round up",
       std::nextafter(std::ldexp(1.0L, -128), 0.0L), kReal6Zero},
      {"largest", std::ldexp(static_cast<long double>((std::uint64_t{1} << 40) - 1), 126 - 39), kReal6Max},
      {"2^127 is limited", std::ldexp(1.0L, 127), kReal6Max},
      {"-2^127 is limited to the negative largest", -std::ldexp(1.0L, 127), Make(true, 255, kAllFraction)},
      {"rounding up to 2^127 is limited",
       std::ldexp(static_cast<long double>((std::uint64_t{1} << 41) - 1), 126 - 40), kReal6Max},
      {"1E300 is limited", 1E300L, kReal6Max},
      {"infinity is limited", std::numeric_limits<long double>::infinity(), kReal6Max},
      {"minus infinity", -std::numeric_limits<long double>::infinity(), Make(true, 255, kAllFraction)},
      {"NaN gives zero", std::numeric_limits<long double>::quiet_NaN(), kReal6Zero},
      {"a denormal gives zero", std::numeric_limits<long double>::denorm_min(), kReal6Zero},
  };
  for (const ToReal6Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Real6 got = ToReal6(row.x);
    EXPECT_EQ(Hex(got), Hex(row.expected));
  }
}

// 1.7E38 lies just under 2^127, about 1.7014E38: it has the top exponent 255 yet is not the
// largest value, so the limit must not go by the exponent alone. The tolerance is wider than the
// relative rounding error, at most 2^-40 or about 9.1E-13.
TEST(ToReal6, Stores1Point7E38WithoutLimiting) {
  const Real6 r = ToReal6(1.7E38L);
  EXPECT_EQ(r.bytes[0], 255);
  EXPECT_FALSE(SameReal6(r, kReal6Max));
  EXPECT_NEAR(static_cast<double>(FromReal6(r)), 1.7E38, 1.7E38 * 1E-11);
}

// The expected value of rounding the 64-bit significand m (bit 63 set) times
// 2^(e-63) to 40 bits: computed on integers and scaled with ldexpl, apart
// from the bit handling under test.
long double ExpectedRounding(std::uint64_t m, int e) {
  // The top 40 bits stay and bit 23, the first one dropped, decides alone: set means at least half
  // a unit, so ties go away from zero. For 64 ones the kept part 2^40 - 1 becomes 2^40 and the
  // result 2^(e+1).
  std::uint64_t kept = m >> 24;
  if ((m >> 23) & 1) ++kept;  // may become 2^40: ldexpl then carries
  return std::ldexp(static_cast<long double>(kept), e - 39);
}

TEST(ToReal6, RoundsAtBit40TiesAwayWithCarry) {
  struct Row {
    const char* name;
    std::uint64_t significand;
  };
  const std::uint64_t top = std::uint64_t{1} << 63;
  const Row rows[] = {
      {"exact 40 bits", top | (std::uint64_t{0x12345} << 24)},
      {"first dropped bit 0, rest 1", top | ((std::uint64_t{1} << 23) - 1)},
      {"tie rounds away", top | (std::uint64_t{1} << 23)},
      {"tie with an even kept part rounds away", top | (std::uint64_t{2} << 24) | (std::uint64_t{1} << 23)},
      {"above the tie", top | (std::uint64_t{1} << 23) | 1},
      {"carry into the exponent", ~std::uint64_t{0}},
      {"carry from the tie alone", ~std::uint64_t{0} << 23},
      {"no carry just below", (~std::uint64_t{0} << 24) | ((std::uint64_t{1} << 23) - 1)},
  };
  // 125 is the highest exponent usable here: at 126 the carry rows would reach 2^127, which
  // ToReal6 limits and ExpectedRounding does not. At -128 the rows are all at least 2^-128, so the
  // flush to zero stays out too.
  for (int e : {-128, -1, 0, 1, 40, 125}) {
    for (const Row& row : rows) {
      for (long double sign : {1.0L, -1.0L}) {
        SCOPED_TRACE(std::string(row.name) + " at 2^" + std::to_string(e) + (sign < 0 ? " negative" : ""));
        const long double x = sign * std::ldexp(static_cast<long double>(row.significand), e - 63);
        EXPECT_EQ(Text(FromReal6(ToReal6(x))), Text(sign * ExpectedRounding(row.significand, e)));
      }
    }
  }
}

TEST(ToReal6, RoundsLikeTheIntegerReferenceOnRandomValues) {
  std::mt19937_64 random(20240501);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t m = random() | (std::uint64_t{1} << 63);
    const int e = static_cast<int>(random() % 254) - 128;  // 2^-128 .. 2^125
    const long double x = std::ldexp(static_cast<long double>(m), e - 63);
    const long double expected = ExpectedRounding(m, e);
    const long double got = FromReal6(ToReal6(x));
    if (got != expected) {
      ADD_FAILURE() << "significand " << std::hex << m << std::dec << " exponent " << e << ": got "
                    << Text(got) << ", expected " << Text(expected);
      return;
    }
  }
}

TEST(FromReal6, IsExactAndToReal6InvertsIt) {
  std::mt19937_64 random(77);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    const Real6 r = Real6OfBits(bits);
    const long double x = FromReal6(r);
    // Independent value: (-1)^s (2^39 + f) 2^(e - 129 - 39).
    const std::uint64_t fraction = (bits >> 8) & kAllFraction;
    // 129 is the exponent byte of 1 and 39 the fraction's width: fraction 0 then gives 2^39 *
    // 2^(129 - 129 - 39) = 1.
    long double expected = std::ldexp(static_cast<long double>((std::uint64_t{1} << 39) | fraction),
                                      r.bytes[0] - 129 - 39);
    if (r.bytes[5] & 0x80) expected = -expected;
    // A Real6 value has at most 40 significant bits, so converting back has nothing to round and
    // must restore the same bytes.
    const Real6 back = ToReal6(x);
    if (x != expected || Hex(back) != Hex(r)) {
      ADD_FAILURE() << Hex(r) << ": value " << Text(x) << " expected " << Text(expected) << ", back "
                    << Hex(back);
      return;
    }
  }
}

TEST(FromReal6, ExponentZeroIsPositiveZeroWhateverTheRest) {
  const Real6 junk{{0, 0xFF, 0x12, 0x34, 0x56, 0xFF}};
  const long double x = FromReal6(junk);
  EXPECT_EQ(x, 0.0L);
  // -0.0 compares equal to 0.0, so the check above cannot see a sign taken over from byte 5.
  EXPECT_FALSE(std::signbit(x));
  EXPECT_EQ(Hex(ToReal6(x)), Hex(kReal6Zero));
}

// The first row sets this apart from comparing bytes: exponent byte 0 means zero, so the other
// bytes, sign bit included, must not count. Each pair is checked in both orders.
TEST(SameReal6, ComparesStoredValues) {
  struct Row {
    const char* name;
    Real6 a, b;
    bool same;
  };
  const Row rows[] = {
      {"zero patterns are all zero", Real6{{0, 1, 2, 3, 4, 0x85}}, kReal6Zero, true},
      {"equal bytes", Make(false, 140, 12345), Make(false, 140, 12345), true},
      {"last fraction bit differs", Make(false, 140, 12345), Make(false, 140, 12344), false},
      {"sign differs", Make(false, 140, 12345), Make(true, 140, 12345), false},
      {"exponent differs", Make(false, 140, 12345), Make(false, 141, 12345), false},
      {"zero against the smallest", kReal6Zero, Make(false, 1, 0), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SameReal6(row.a, row.b), row.same);
    EXPECT_EQ(SameReal6(row.b, row.a), row.same);
  }
}

}  // namespace
