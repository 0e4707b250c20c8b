// ShortestStoredText: reads back as the stored value, with no digit to spare.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "real6/stored_double.h"

namespace {

double Stored(const char* text) { return StoredDouble(ParseReal(text).value); }

// The count of significant digits of a text such as "-0.00125" or "1.5e-07".
int SignificantDigits(const std::string& text) {
  int digits = 0, pending = 0;
  bool leading = true;
  for (char c : text) {
    if (c == 'e') break;
    if (c < '0' || c > '9') continue;
    if (c != '0') leading = false;
    if (leading) continue;
    ++pending;  // trailing zeros of a whole number count only if a digit follows
    if (c != '0') digits = pending;
  }
  return digits;
}

TEST(ShortestStoredTextTest, Table) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {Stored("0.2"), "0.2"},  // the stored 0.2 is 0.20000000000004547 as a double
      {Stored("10"), "10"},
      {Stored("-0.8"), "-0.8"},
      {Stored("1E-7"), "1e-07"},
      {Stored("123456.789"), "123456.789"},
      {Stored("6.02E23"), "6.02e+23"},
      {0.1, "0.1"},                  // a double, rounded to the stored value first
      {10.000000000002274, "10"},    // 0.2 + 49 * 0.2 as the working precision gives it
      {0.20000000000004547, "0.2"},
      {1e-300, "1e-300"},            // beyond the stored range: the double's own text
      {0.0, "0"},
      {-0.0, "-0"},
      {INFINITY, "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortestStoredText(c.value), c.text);
  }
}

// Random doubles over many binades: the text reads back as their stored
// value, and one digit fewer would not.
TEST(ShortestStoredTextTest, RoundTripsWithNoDigitToSpare) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> mantissa(1, 10);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int i = 0; i < 20000; ++i) {
    const double raw = mantissa(random) * std::pow(10.0, exponent(random));
    const double x = StoredDouble(raw);
    const std::string text = ShortestStoredText(raw);
    ASSERT_EQ(StoredDouble(ParseReal(text).value), x) << text;
    const int digits = SignificantDigits(text);
    ASSERT_LE(digits, 14) << text;
    if (digits > 1) {
      char shorter[40];
      std::snprintf(shorter, sizeof shorter, "%.*e", digits - 2, x);
      ASSERT_NE(StoredDouble(ParseReal(shorter).value), x) << text << " and " << shorter;
    }
  }
}

}  // namespace
