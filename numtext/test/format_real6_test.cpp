// FormatReal6: the exponent form with a two-digit exponent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "testing/real6_reference.h"
#include "testing/real6_testing.h"

namespace {

Real6 Fifth(int i) { return Real6Div(Real6FromInt(i), Real6FromInt(5)); }

// 1 + k * 2^-39, the k-th Real6 above 1.
Real6 AboveOne(int k) { return ToReal6(1.0L + std::ldexp(static_cast<long double>(k), -39)); }

struct FormatRow {
  const char* name;
  Real6 x;
  int width;
  const char* expected;
};

TEST(FormatReal6, WritesTheDocumentedForms) {
  const Real6 negativeJunkZero{{0, 0x55, 0, 0, 0, 0x80}};
  const FormatRow rows[] = {
      {"0.2 as I / 5", Fifth(1), 16, " 2.000000000E-01"},
      {"10 as I / 5", Fifth(50), 16, " 1.000000000E+01"},
      {"1 as I / 5", Fifth(5), 16, " 1.000000000E+00"},
      {"minus one half", ToReal6(-0.5L), 16, "-5.000000000E-01"},
      {"zero", kReal6Zero, 16, " 0.000000000E+00"},
      {"zero never has a minus sign", negativeJunkZero, 16, " 0.000000000E+00"},
      {"width 20: 11 digits, padded", kReal6One, 20, "    1.0000000000E+00"},
      {"width 17: 11 digits, no padding", kReal6One, 17, " 1.0000000000E+00"},
      {"width 30: padded to 30", kReal6One, 30, "              1.0000000000E+00"},
      {"width 8: 2 digits", kReal6One, 8, " 1.0E+00"},
      {"narrower than 8 is not cut", kReal6One, 4, " 1.0E+00"},
      {"negative width", kReal6One, -3, " 1.0E+00"},
      {"12345.678 held as Real6", ToReal6(12345.678L), 16, " 1.234567800E+04"},
      {"a small value", ToReal6(1e-5L), 16, " 1.000000000E-05"},
      {"two-digit negative exponent", ToReal6(-3.25e-12L), 16, "-3.250000000E-12"},
      {"largest Real6", kReal6Max, 16, " 1.701411835E+38"},
      {"largest Real6, negative", ToReal6(-1.7014118346046923e38L), 16, "-1.701411835E+38"},
      {"smallest Real6", ToReal6(std::ldexp(1.0L, -128)), 16, " 2.938735877E-39"},
      // Beyond 10^17 the scaling rounds more than once: 1e-25 held as Real6
      // (1.0000000000000633e-25) scales to 10 at 10^25 and to 1 - 2^-40 at 10^26.
      {"several scaling steps leave a hair below 1", ToReal6(1e-25L), 16, " 1.000000000E-25"},
      {"and at 11 digits", ToReal6(1e-25L), 17, " 1.0000000000E-25"},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatReal6(row.x, row.width), row.expected);
  }
}

TEST(FormatReal6, RoundsTheTruncatedTwelveDigitsHalfUp) {
  const FormatRow rows[] = {
      // 1.25 and 1.375 are exact: digit S + 1 is exactly 5.
      {"half rounds up", ToReal6(1.25L), 8, " 1.3E+00"},
      {"half rounds away on negatives too", ToReal6(-1.25L), 8, "-1.3E+00"},
      {"half at three digits", ToReal6(1.375L), 9, " 1.38E+00"},
      {"below half stays", ToReal6(1.3125L), 9, " 1.31E+00"},
      {"carry out of the first digit", ToReal6(9.96875L), 8, " 1.0E+01"},
      {"carry through every digit at width 16", ToReal6(9.9999999996L), 16, " 1.000000000E+01"},
      {"carry into a negative exponent", ToReal6(0.0999999999996L), 16, " 1.000000000E-01"},
      // 1 + 25 * 2^-39 = 1.0000000000454747...: its 12th digit is 4 once the
      // rest is cut, though the value rounded to 12 digits would end in 5.
      {"the 12th digit is truncated, not rounded", AboveOne(25), 17, " 1.0000000000E+00"},
      // 1 + 28 * 2^-39 = 1.0000000000509317...: 12th digit 5.
      {"a 12th digit of 5 rounds the 11th up", AboveOne(28), 17, " 1.0000000001E+00"},
      // The Real6 just below 1000 is 1000 - 2^-30 = 999.99999999906868...
      {"just below a power of ten carries to it", ToReal6(1000.0L - std::ldexp(1.0L, -30)), 17,
       " 1.0000000000E+03"},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatReal6(row.x, row.width), row.expected);
  }
}

// "E", the exponent's sign and its magnitude in two digits.
std::string ExponentText(int e) {
  char text[16];
  std::snprintf(text, sizeof text, "E%c%02d", e < 0 ? '-' : '+', std::abs(e));
  return text;
}

// The decimal text of I / 5 = 2I / 10 with `shown` digits, built from the
// integer alone.
std::string FifthText(int i, int shown) {
  const std::string digits = std::to_string(2 * i);
  const int exponent = static_cast<int>(digits.size()) - 2;
  std::string mantissa = digits.substr(1);
  mantissa.resize(shown - 1, '0');
  return " " + digits.substr(0, 1) + "." + mantissa + ExponentText(exponent);
}

TEST(FormatReal6, PrintsEveryMultipleOfOneFifthExactly) {
  // I / 5 is rounded to 40 bits, then scaled by a power of ten in Real6: the
  // errors must stay inside the digits that are rounded away.
  for (int i = 1; i <= 20000; ++i) {
    SCOPED_TRACE(i);
    const Real6 x = Fifth(i);
    ASSERT_EQ(FormatReal6(x, 16), FifthText(i, 10));
    ASSERT_EQ(FormatReal6(x, 17), FifthText(i, 11));
  }
}

// The reference form: scale into [1, 10) by the exact power of ten with
// correct rounding to 40 bits (long division), take the scaled value's exact
// decimal expansion from printf, cut it to 12 digits and round those half up
// as text. Requires |x| < 10^17.
std::string ReferenceForm(Real6 x, int width) {
  const Exact exact = ExactOf(x);
  char decimal[80];
  std::snprintf(decimal, sizeof decimal, "%.30Le", FromReal6(x));
  int e = std::atoi(std::strchr(decimal, 'e') + 1);
  Real6 scaled;
  for (;;) {
    Wide power = 1;
    for (int i = 0; i < std::abs(e); ++i) power *= 10;
    scaled = e >= 0 ? NearestReal6(false, exact.significand, power, exact.power)
                    : NearestReal6(false, exact.significand * power, 1, exact.power);
    if (FromReal6(scaled) < 10.0L) break;
    ++e;
  }
  char digits[80];
  std::snprintf(digits, sizeof digits, "%.45Lf", std::fabs(FromReal6(scaled)));
  std::string twelve = std::string(1, digits[0]) + std::string(digits + 2, 11);
  const int shown = std::clamp(width - 6, 2, 11);
  std::string kept = twelve.substr(0, shown);
  if (twelve[shown] >= '5') {
    int i = shown - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i < 0) {
      kept = "1" + kept.substr(0, shown - 1);
      ++e;
    } else {
      ++kept[i];
    }
  }
  const std::string text = std::string(FromReal6(x) < 0 ? "-" : " ") + kept[0] + "." + kept.substr(1) + ExponentText(e);
  return std::string(std::max(0, width - static_cast<int>(text.size())), ' ') + text;
}

TEST(FormatReal6, MatchesTheTextReferenceOverRandomValues) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 100000; ++i) {
    // Binary exponents from -56 to 55: decimal exponents -17 to 16, where
    // the scaling is one rounded step.
    Real6 x = Real6OfBits(random());
    x.bytes[0] = static_cast<std::uint8_t>(129 - 56 + random() % 112);
    const int width = 8 + static_cast<int>(random() % 12);
    SCOPED_TRACE(Hex(x) + " width " + std::to_string(width));
    ASSERT_EQ(FormatReal6(x, width), ReferenceForm(x, width));
  }
}

TEST(FormatReal6, ExtremeExponentsStayWithinTheirRounding) {
  // Beyond 10^17 the scaling takes several rounded steps; the printed value
  // must still be the value to within half a unit of its 11th digit and a few
  // units of the 40th bit.
  std::mt19937_64 random(8);
  for (int i = 0; i < 100000; ++i) {
    const Real6 x = Real6OfBits(random());
    const std::string text = FormatReal6(x, 17);
    SCOPED_TRACE(Hex(x) + " " + text);
    ASSERT_EQ(text.size(), 17u);
    const long double printed = std::strtold(text.c_str(), nullptr);
    const long double v = FromReal6(x);
    const long double relative = std::fabs(printed - v) / std::fabs(v);
    ASSERT_LT(relative, 0.5e-10L + 4 * std::ldexp(1.0L, -40));
  }
}

}  // namespace
