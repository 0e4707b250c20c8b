// The width-16 field of a stored value: WriteStoredWidth16, and
// FormatDoubleTo through it, against FormatReal of the same value in the
// working precision, over stored values of every exponent, next to powers of
// ten and next to the two rounding boundaries of the 8th digit: the half at
// the 9th digit and the threshold of rounding to 18 digits first.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "numtext/real_digits.h"
#include "testing/real6_testing.h"

namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr std::uint64_t kTenTo10 = 10000000000ULL;

// Real6 magnitudes in order: the exponent byte above the 39 fraction bits,
// so that one more is the next stored value up (across binades too).
std::uint64_t MagnitudeKey(Real6 r) {
  std::uint64_t fraction = static_cast<std::uint64_t>(r.bytes[5] & 0x7F) << 32;
  for (int b = 1; b <= 4; ++b) fraction |= static_cast<std::uint64_t>(r.bytes[b]) << (8 * (b - 1));
  return static_cast<std::uint64_t>(r.bytes[0]) << 39 | fraction;
}

double StoredOfKey(std::uint64_t key, bool negative) {
  Real6 r{};
  r.bytes[0] = static_cast<std::uint8_t>(key >> 39);
  for (int b = 1; b <= 4; ++b) r.bytes[b] = static_cast<std::uint8_t>(key >> (8 * (b - 1)));
  r.bytes[5] = static_cast<std::uint8_t>(((key >> 32) & 0x7F) | (negative ? 0x80 : 0));
  return Real6ToDouble(r);
}

// The stored value steps stored values away from the one nearest x, kept
// within the range of a Real6.
double StoredNear(long double x, int steps) {
  const Real6 r = ToReal6(x);
  const std::uint64_t lowest = std::uint64_t{1} << 39;                 // 2^-128
  const std::uint64_t highest = MagnitudeKey(kReal6Max);
  std::int64_t key = static_cast<std::int64_t>(MagnitudeKey(r)) + steps;
  key = std::clamp(key, static_cast<std::int64_t>(lowest), static_cast<std::int64_t>(highest));
  return StoredOfKey(static_cast<std::uint64_t>(key), x < 0);
}

// The 10 digits after the 8th of the exact 18, against 5 * 10^9: how far the
// value is from rounding the 8th digit up, in units of 10^-10 of it.
std::int64_t DistanceFromHalf(double d) {
  const DecimalDigits exact = LeadingDigitsExact(std::fabs(static_cast<long double>(d)));
  return static_cast<std::int64_t>(exact.digits % kTenTo10) - static_cast<std::int64_t>(kTenTo10 / 2);
}

struct Outcome {
  bool matches;
  bool fast;
};

// Checks one value: WriteStoredWidth16 writes FormatReal's 16 bytes or
// nothing at all, and then only next to the threshold; FormatDoubleTo writes
// FormatReal's text either way. Returns whether it matched (after one failure
// report) and whether the fast path took it.
Outcome Check(double d) {
  const std::string expected = FormatReal(static_cast<long double>(d), 16);
  char fast[24];
  std::memset(fast, '#', sizeof fast);
  const bool took = WriteStoredWidth16(fast, d);
  char full[32];
  std::memset(full, '#', sizeof full);
  const std::size_t length = FormatDoubleTo(full, d, 16);
  const std::string untouched(sizeof fast, '#');
  bool ok = std::string(full, length) == expected && full[length] == '#';
  if (took) {
    ok = ok && std::string(fast, 16) == expected && std::string(fast + 16, sizeof fast - 16) == untouched.substr(16);
  } else {
    ok = ok && std::string(fast, sizeof fast) == untouched;
  }
  if (!ok) {
    ADD_FAILURE() << Bits(d) << " (" << Text(d) << "): fast " << (took ? std::string(fast, 16) : "(none)")
                  << ", FormatDoubleTo '" << std::string(full, length) << "', expected '" << expected << "'";
  }
  return {ok, took};
}

// From 2^-46 to below 10^8 the fast path computes exactly.
bool InExactRange(double d) { return std::fabs(d) >= 0x1p-46 && std::fabs(d) < 1E8; }

// A stored value may only be refused where the fast path's power of ten is
// cut and the value lies within 2^-63 of the threshold: its 18 digits end in
// 4999999999 or 5000000000.
bool RefusalAllowed(double d) {
  if (InExactRange(d)) return false;
  const std::int64_t distance = DistanceFromHalf(d);
  return distance == -1 || distance == 0;
}

// Checks a stored value; returns false after one failure report.
bool CheckStored(double d) {
  const Outcome outcome = Check(d);
  if (!outcome.matches) return false;
  if (!outcome.fast && !RefusalAllowed(d)) {
    ADD_FAILURE() << Bits(d) << " (" << Text(d) << ") was refused, " << DistanceFromHalf(d)
                  << " from the threshold";
    return false;
  }
  return true;
}

TEST(StoredWidth16, WritesTheTextsOfKnownValues) {
  struct Row {
    long double x;
    const char* expected;
  };
  const Row rows[] = {
      {0.0L, " 0.0000000E+0000"},
      {-0.0L, " 0.0000000E+0000"},  // zero has no sign
      {1.0L, " 1.0000000E+0000"},
      {-0.5L, "-5.0000000E-0001"},
      {0.05L, " 5.0000000E-0002"},
      {10.1L, " 1.0100000E+0001"},
      {-10.1L, "-1.0100000E+0001"},
      {1.2345678L, " 1.2345678E+0000"},
      {12345.678L, " 1.2345678E+0004"},
      {0.1L, " 1.0000000E-0001"},
      // Carries out of the 8th digit into the exponent, below and above 10^8.
      {99999999.5L, " 1.0000000E+0008"},
      {999999995.0L, " 1.0000000E+0009"},
      {1E8L, " 1.0000000E+0008"},
      {1E17L, " 1.0000000E+0017"},
      {1E-10L, " 1.0000000E-0010"},
      // The ends of the range: 2^-128 and (2 - 2^-39) * 2^126.
      {std::ldexp(1.0L, -128), " 2.9387359E-0039"},
      {-FromReal6(kReal6Max), "-1.7014118E+0038"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Text(row.x));
    const double stored = Real6ToDouble(ToReal6(row.x));
    char text[16];
    ASSERT_TRUE(WriteStoredWidth16(text, stored));
    EXPECT_EQ(std::string(text, 16), row.expected);
    EXPECT_EQ(FormatReal(static_cast<long double>(stored), 16), row.expected);
    char full[32];
    EXPECT_EQ(std::string(full, FormatDoubleTo(full, stored, 16)), row.expected);
  }
}

// Doubles that no Real6 is leave the fast path at once, and FormatDoubleTo
// gives FormatReal's text all the same.
TEST(StoredWidth16, RefusesDoublesThatAreNoStoredValue) {
  const double rows[] = {
      0.1,                                        // 53 significant bits
      1.0 + 0x1p-40,                              // 41 bits
      0x1p-129,                                   // below the smallest Real6
      0x1p127,                                    // above the largest
      -0x1p127,
      5E-324,                                     // a denormal
      1E300,
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
  };
  for (const double d : rows) {
    SCOPED_TRACE(Bits(d));
    char text[16];
    std::memset(text, '#', sizeof text);
    EXPECT_FALSE(WriteStoredWidth16(text, d));
    EXPECT_EQ(std::string(text, sizeof text), std::string(16, '#'));
    char full[32];
    EXPECT_EQ(std::string(full, FormatDoubleTo(full, d, 16)), FormatReal(static_cast<long double>(d), 16));
  }
}

// Random Real6 bit patterns: every exponent byte, both signs.
TEST(StoredWidth16, MatchesOnRandomStoredValuesOfEveryExponent) {
  std::mt19937_64 random(101);
  for (int i = 0; i < 400000; ++i) {
    if (!CheckStored(Real6ToDouble(Real6OfBits(random())))) return;
  }
}

// Nothing of the exact range is refused; the run's coordinates lie there.
TEST(StoredWidth16, TakesEveryStoredValueOfTheExactRange) {
  std::mt19937_64 random(103);
  std::uniform_real_distribution<double> decades(-14.0, 8.0);
  for (int i = 0; i < 300000; ++i) {
    const long double x = std::pow(10.0L, static_cast<long double>(decades(random)));
    const double d = Real6ToDouble(ToReal6((i & 1) ? -x : x));
    if (!InExactRange(d)) continue;
    const Outcome outcome = Check(d);
    if (!outcome.matches) return;
    if (!outcome.fast) {
      ADD_FAILURE() << Bits(d) << " (" << Text(d) << ") was refused";
      return;
    }
  }
}

// The stored values next to every power of ten of the range, where the
// decimal exponent changes, and next to where the digits below it round up
// to it (9.99999995 * 10^(E - 1)): a few steps either way, both signs.
TEST(StoredWidth16, MatchesNextToEveryPowerOfTen) {
  for (int e = -38; e <= 38; ++e) {
    const long double power = std::pow(10.0L, static_cast<long double>(e));
    for (const long double x : {power, power * 0.999999995L}) {
      for (int steps = -3; steps <= 3; ++steps) {
        for (const long double signedX : {x, -x}) {
          if (!CheckStored(StoredNear(signedX, steps))) return;
        }
      }
    }
  }
  for (const int steps : {0, 1, 2}) {
    EXPECT_TRUE(CheckStored(StoredNear(std::ldexp(1.0L, -128), steps)));
    EXPECT_TRUE(CheckStored(StoredNear(FromReal6(kReal6Max), -steps)));
  }
}

// Random 8 digits at random exponents of the whole range, followed by the
// half (d1 .. d8 5) or by the threshold of the 18 digits (d1 .. d8
// 49999999995): the stored values nearest and a few either way. Now and
// then the second kind falls within 2^-24 below the threshold, where the
// fast path takes its product again with a longer power of ten; that must
// happen where the power is cut for the check to show anything.
TEST(StoredWidth16, MatchesNextToTheRoundingBoundaries) {
  std::mt19937_64 random(107);
  int retaken = 0;
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t digits = 10000000 + random() % 90000000;
    const int e = static_cast<int>(random() % 77) - 38;
    const bool negative = (i & 1) != 0;
    char text[64];
    const char* fraction = (i & 2) ? "5" : "49999999995";
    std::snprintf(text, sizeof text, "%s%llu%se%d", negative ? "-" : "", static_cast<unsigned long long>(digits),
                  fraction, e - 7 - static_cast<int>(std::strlen(fraction)));
    const long double x = std::strtold(text, nullptr);
    for (int steps = -2; steps <= 2; ++steps) {
      const double d = StoredNear(x, steps);
      if (!CheckStored(d)) return;
      const std::int64_t distance = DistanceFromHalf(d);
      if (!InExactRange(d) && distance >= -500 && distance < 0) ++retaken;
    }
  }
  EXPECT_GT(retaken, 0);
}

// Below 10^8 the fraction below the 8th digit can be placed exactly: for
// 8 digits I and a fraction R / 2^r, (I + R / 2^r) * 10^-k is a stored value
// when 5^k divides I * 2^r + R and the quotient has at most 40 bits. Values
// so built with R just below and at the smallest fraction that rounds up,
// 0.49999999995 (never a whole number of 2^-r), for k from 0 to 10.
TEST(StoredWidth16, MatchesWithFractionsAtTheThreshold) {
  int placed[2] = {};  // values whose 18 digits end in 4999999999 and 5000000000
  for (int k = 0; k <= 10; ++k) {
    std::uint64_t fivePower = 1;
    for (int n = 0; n < k; ++n) fivePower *= 5;
    const std::uint64_t halfModFive = (fivePower + 1) / 2;  // 2 * halfModFive = 1 mod 5^k
    std::uint64_t inverseOfTwoPower = 1 % fivePower;        // 2^-r mod 5^k
    for (int r = 1; r <= 16 + 2 * k; ++r) {
      inverseOfTwoPower = static_cast<std::uint64_t>(static_cast<Uint128>(inverseOfTwoPower) * halfModFive % fivePower);
      const std::uint64_t threshold =
          static_cast<std::uint64_t>((static_cast<Uint128>(kTenTo10 - 1) << (r - 1)) / kTenTo10 + 1);
      for (const std::uint64_t rest : {threshold - 1, threshold}) {
        // I = -R * 2^-r mod 5^k, from 10^7 on.
        const std::uint64_t residue = (fivePower - static_cast<std::uint64_t>(static_cast<Uint128>(rest % fivePower) *
                                                                              inverseOfTwoPower % fivePower)) %
                                      fivePower;
        const std::uint64_t first = 10000000 + (residue + fivePower - 10000000 % fivePower) % fivePower;
        for (std::uint64_t digits = first; digits < first + 3 * fivePower && digits < 100000000; digits += fivePower) {
          const Uint128 numerator = (static_cast<Uint128>(digits) << r) + rest;
          const std::uint64_t m = static_cast<std::uint64_t>(numerator / fivePower);
          if (m >> __builtin_ctzll(m) >= (std::uint64_t{1} << 40)) continue;  // more than 40 bits
          const double v = std::ldexp(static_cast<double>(m), -(r + k));
          if (!CheckStored(v) || !CheckStored(-v)) return;
          const std::int64_t distance = DistanceFromHalf(v);
          if (distance == -1) ++placed[0];
          if (distance == 0) ++placed[1];
        }
      }
    }
  }
  // The construction must reach both sides of the threshold to show anything.
  EXPECT_GT(placed[0], 0);
  EXPECT_GT(placed[1], 0);
}

// The long sweep, run with --gtest_also_run_disabled_tests (or ctest -L long
// with ISOLINER_LONG_TESTS): in every
// binade of a Real6, 2^16 significands spread evenly from a random start,
// both signs; stops at the first mismatch.
TEST(StoredWidth16, DISABLED_MatchesOverEveryBinade) {
  std::mt19937_64 random(109);
  for (std::uint64_t exponentByte = 1; exponentByte <= 255; ++exponentByte) {
    const std::uint64_t start = random() & ((std::uint64_t{1} << 23) - 1);
    for (std::uint64_t step = 0; step < (std::uint64_t{1} << 16); ++step) {
      const std::uint64_t key = exponentByte << 39 | (start + (step << 23));
      if (!CheckStored(StoredOfKey(key, false)) || !CheckStored(StoredOfKey(key, true))) return;
    }
  }
}

}  // namespace
