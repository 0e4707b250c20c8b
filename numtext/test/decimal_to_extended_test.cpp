// Clinger's fast path of ParseReal against the C library's correctly
// rounded conversion.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "numtext/parse_real.h"
#include "testing/real6_testing.h"

namespace {

// The arguments of both converters; the power of ten applied is exponent minus the number of
// fraction digits.
struct Decimal {
  std::string integerDigits;
  std::string fractionDigits;
  std::int64_t exponent;
};

std::string Describe(const Decimal& d) {
  return d.integerDigits + "." + d.fractionDigits + "E" + std::to_string(d.exponent);
}

// Checks one text; returns false (after one failure report) on a mismatch.
bool FastMatchesExact(const Decimal& d, bool mustBeFast) {
  // The digits carry no sign, so no conversion can yield -1; an out left unset despite a true
  // return shows up as a mismatch.
  long double fast = -1;
  if (!DecimalToExtendedFast(d.integerDigits, d.fractionDigits, d.exponent, fast)) {
    if (mustBeFast) ADD_FAILURE() << Describe(d) << " took the slow path";
    // Refusing is a failure only where the fast path was required; otherwise there is nothing to
    // compare.
    return !mustBeFast;
  }
  const long double exact = DecimalToExtendedExact(d.integerDigits, d.fractionDigits, d.exponent);
  if (Text(fast) != Text(exact)) {
    ADD_FAILURE() << Describe(d) << ": fast " << Text(fast) << ", exact " << Text(exact);
    return false;
  }
  return true;
}

std::string RandomDigits(std::mt19937_64& random, int count) {
  std::string digits;
  // Leading zeros can occur, so the significant digits may be fewer than count.
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

TEST(DecimalToExtended, FastPathTakesShortDigitsAndSmallPowers) {
  struct Row {
    Decimal d;
    bool fast;
  };
  // The rows sit on both sides of each limit: 1.5E-26 is 15 times 10^-27 and is taken, 1.5E-27
  // would need 10^-28 and is refused.
  const Row rows[] = {
      {{"1", "947091712", -1}, true},  // a grid value, 1.947091712E-01
      {{"0", "", 0}, true},
      {{"000", "000", 5000}, true},                 // zero whatever the exponent
      {{"9999999999999999999", "", 0}, true},       // 19 digits
      {{"0000012345678901234567890", "", 0}, false},  // 20 significant digits
      {{"1", "", 27}, true},
      {{"1", "", 28}, false},
      {{"1", "5", -26}, true},  // power -27
      {{"1", "5", -27}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Describe(row.d));
    EXPECT_TRUE(FastMatchesExact(row.d, row.fast));
    long double out;
    // FastMatchesExact accepts a fast result where a refusal was expected, so the refusal itself
    // is checked here.
    EXPECT_EQ(DecimalToExtendedFast(row.d.integerDigits, row.d.fractionDigits, row.d.exponent, out), row.fast);
  }
}

TEST(DecimalToExtended, FastPathMatchesOnRandomTexts) {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937_64 random(5);
  for (int i = 0; i < 300000; ++i) {
    // At most 19 digits, so the digit count is never a reason to refuse and the power alone
    // decides.
    const int count = 1 + static_cast<int>(random() % 19);
    const std::string digits = RandomDigits(random, count);
    // The split runs from 0 to count, so either part may be empty.
    const int split = static_cast<int>(random() % (count + 1));
    Decimal d{digits.substr(0, split), digits.substr(split), static_cast<std::int64_t>(random() % 70) - 35};
    const std::int64_t power = d.exponent - static_cast<std::int64_t>(d.fractionDigits.size());
    // Stops at the first mismatch, which keeps a broken path from filling the log with reports.
    if (!FastMatchesExact(d, power >= -27 && power <= 27)) return;
  }
}

// 19-digit integers next to the 64-bit limit and next to halfway points of
// the extended precision after scaling.
TEST(DecimalToExtended, FastPathMatchesOnLargeIntegers) {
  std::mt19937_64 random(6);
  for (int i = 0; i < 100000; ++i) {
    // From 9 * 10^18 to just below 10^19: always 19 digits, in a range that spans 2^63 and stays
    // below 2^64.
    const std::uint64_t value = 9000000000000000000ULL + random() % 999999999999999999ULL;
    // Without fraction digits the exponent is the power itself, -27 to 27, so every text must take
    // the fast path.
    Decimal d{std::to_string(value), "", static_cast<std::int64_t>(random() % 55) - 27};
    if (!FastMatchesExact(d, true)) return;
  }
}

}  // namespace
