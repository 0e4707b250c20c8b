// ShortestStoredText: the text reads back to the stored value, no text of
// fewer digits does, and the layout of the digits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "testing/real6_testing.h"

namespace {

double Stored(long double x) { return Real6ToDouble(ToReal6(x)); }
double ReadBack(const std::string& text) {
  const RealParse read = ParseReal(text);
  EXPECT_EQ(read.errorPos, 0) << text;
  return Stored(read.value);
}

TEST(ShortestStoredText, WritesWhatAPersonTyped) {
  const struct {
    long double typed;
    const char* text;
  } cases[] = {
      {0.2L, "0.2"},          {10, "10"},
      {-0.8L, "-0.8"},        {0.5L, "0.5"},
      {1, "1"},               {100, "100"},
      {123456.75L, "123456.75"}, {0.000001L, "0.000001"},
      {0.0000001L, "1e-07"},  {1e20L, "100000000000000000000"},
      {1e21L, "1e+21"},       {-1.5e30L, "-1.5e+30"},
      {3.14159265358979L, "3.14159265359"},  // 40 bits need 12 digits here
      {0, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortestStoredText(Stored(c.typed)), c.text) << Text(c.typed);
  }
}

// The significant digits of a text: from its first nonzero digit to its
// last, before any exponent.
int SignificantDigits(const std::string& text) {
  const std::string mantissa = text.substr(0, text.find('e'));
  const std::size_t first = mantissa.find_first_of("123456789");
  const std::size_t last = mantissa.find_last_of("123456789");
  int count = 0;
  for (std::size_t i = first; i <= last; ++i) count += mantissa[i] != '.';
  return count;
}

// The two texts of one digit less on each side of the value, the value cut
// down and cut up: neither reads back to it.
void ExpectNoShorterText(double stored, const std::string& text) {
  const int digits = SignificantDigits(text);
  if (digits <= 1) return;
  char exact[64];
  std::snprintf(exact, sizeof exact, "%.25e", stored);
  const int scale = std::atoi(std::strchr(exact, 'e') + 1) - (digits - 2);
  const long double units = std::fabs(static_cast<long double>(stored)) / std::pow(10.0L, scale);
  for (const long double cut : {std::floor(units), std::ceil(units)}) {
    char shorter[64];
    std::snprintf(shorter, sizeof shorter, "%s%.0Lfe%d", stored < 0 ? "-" : "", cut, scale);
    EXPECT_NE(ReadBack(shorter), stored) << text << " is not the shortest: " << shorter << " reads back too";
  }
}

TEST(ShortestStoredText, ReadsBackAndNoShorterTextDoes) {
  std::mt19937_64 random(71);
  for (int i = 0; i < 20000; ++i) {
    const double stored = Real6ToDouble(Real6OfBits(random()));
    if (stored == 0) continue;
    const std::string text = ShortestStoredText(stored);
    ASSERT_EQ(ReadBack(text), stored) << Bits(stored) << " as " << text;
    ExpectNoShorterText(stored, text);
    if (HasFailure()) return;
  }
}

// A double between stored values is the stored value it rounds to; one
// beyond every stored value reads back as itself.
TEST(ShortestStoredText, OtherDoubles) {
  const double fifth = Stored(0.2L);
  EXPECT_EQ(ShortestStoredText(std::nextafter(fifth, 1.0)), "0.2");
  EXPECT_EQ(ShortestStoredText(0.1), "0.1");
  EXPECT_EQ(ShortestStoredText(50 * fifth), "10");  // 10.000000000002274
  EXPECT_EQ(ShortestStoredText(1e300), "1e+300");
  EXPECT_EQ(ShortestStoredText(-0x1p-1074), "-5e-324");
  EXPECT_EQ(ShortestStoredText(-0.0), "-0");
  EXPECT_EQ(ShortestStoredText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(ShortestStoredText(std::numeric_limits<double>::infinity()), "Inf");
  EXPECT_EQ(ShortestStoredText(-std::numeric_limits<double>::infinity()), "-Inf");
}

}  // namespace
