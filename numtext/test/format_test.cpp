// FormatReal and FormatInt.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "numtext/numtext.h"
#include "testing/real6_testing.h"

namespace {

// Rounds x to a Real6's 40 significant bits and widens it back, so that a row holds the value as
// stored. 0.1 becomes 0.100000000000022737..., which still prints as 1.0000000E-0001 at width 16
// but shows the difference at width 23.
long double AsReal6(long double x) { return FromReal6(ToReal6(x)); }

struct FormatRealRow {
  const char* name;
  long double x;
  int width;
  const char* expected;
};

TEST(FormatReal, GivesTheDocumentedTexts) {
  const long double largest = FromReal6(kReal6Max);
  // An exponent byte of 1 over a zero fraction is 2^-128; an exponent byte of 0 would mean zero.
  const long double smallest = FromReal6(Real6{{1, 0, 0, 0, 0, 0}});
  // The rows pin the digit count as width - 8 held to 2..18: width 16 shows 8 digits, 23 shows 15,
  // and 0 and 8 both fall back to 2. Past width 26 only blanks are added on the left.
  const FormatRealRow rows[] = {
      {"zero", 0.0L, 16, " 0.0000000E+0000"},
      {"zero", 0.0L, 23, " 0.00000000000000E+0000"},
      {"negative zero has no minus", -0.0L, 16, " 0.0000000E+0000"},
      {"one", 1.0L, 16, " 1.0000000E+0000"},
      {"one", 1.0L, 23, " 1.00000000000000E+0000"},
      {"minus one half", -0.5L, 16, "-5.0000000E-0001"},
      {"minus one half", -0.5L, 23, "-5.00000000000000E-0001"},
      {"12345.678 as Real6", AsReal6(12345.678L), 16, " 1.2345678E+0004"},
      {"12345.678 as Real6 shows the stored digits", AsReal6(12345.678L), 23, " 1.23456780000031E+0004"},
      {"0.1 as Real6", AsReal6(0.1L), 16, " 1.0000000E-0001"},
      {"0.1 as Real6 shows the stored digits", AsReal6(0.1L), 23, " 1.00000000000023E-0001"},
      {"carry out of the first digit", 99999999.5L, 16, " 1.0000000E+0008"},
      {"no carry with more digits", 99999999.5L, 23, " 9.99999995000000E+0007"},
      {"width 8 still gives 10 characters", 1.0L, 8, " 1.0E+0000"},
      {"width 0 still gives 10 characters", 1.0L, 0, " 1.0E+0000"},
      {"width 10", 1.0L, 10, " 1.0E+0000"},
      {"width 30 pads 18 digits", 1.0L, 30, "     1.00000000000000000E+0000"},
      {"width 26 shows 18 digits", AsReal6(0.1L), 26, " 1.00000000000022737E-0001"},
      {"largest Real6", largest, 23, " 1.70141183460314E+0038"},
      {"smallest Real6", smallest, 23, " 2.93873587705572E-0039"},
      {"half up at digit S+1", 1.25L, 10, " 1.3E+0000"},
      {"below half stays", 1.249L, 10, " 1.2E+0000"},
      {"negative carry", -9.96L, 10, "-1.0E+0001"},
      {"exponent of four digits", 1E-4000L, 16, " 1.0000000E-4000"},
      {"largest long double", std::numeric_limits<long double>::max(), 16, " 1.1897315E+4932"},
  };
  for (const FormatRealRow& row : rows) {
    // Several rows share a name, so the width is needed to tell which one failed.
    SCOPED_TRACE(std::string(row.name) + " at width " + std::to_string(row.width));
    EXPECT_EQ(FormatReal(row.x, row.width), row.expected);
  }
}

// Width 26 shows all 18 digits, so the later half-up step has nothing to drop and the first
// rounding is seen alone.
TEST(FormatReal, RoundsTo18DigitsTiesToEvenBeforeHalfUp) {
  // 2^-1 + 2^-60 has more than 18 digits: 0.50000000000000000086736...;
  // shown at 18 digits it is 5.00000000000000001E-0001.
  const long double x = 0.5L + std::ldexp(1.0L, -60);
  EXPECT_EQ(FormatReal(x, 26), " 5.00000000000000001E-0001");
  // 2^60 + 2^8 = 1152921504606847232: the 19th digit 2 is dropped.
  EXPECT_EQ(FormatReal(std::ldexp(1.0L, 60) + 256.0L, 26), " 1.15292150460684723E+0018");
  // 2^63 = 9223372036854775808: 18 digits round the 8 at digit 19 up.
  EXPECT_EQ(FormatReal(std::ldexp(1.0L, 63), 26), " 9.22337203685477581E+0018");
  // Integers of 19 digits, exact in 64 bits: a 5 at digit 19 with nothing
  // after it is a tie, which goes to the even 18th digit.
  EXPECT_EQ(FormatReal(1000000000000000050.0L, 26), " 1.00000000000000005E+0018");
  // The kept 18th digit is 0, already even, so the tie goes down; half up would give 1 here. In
  // the next row the kept digit is 1, so the tie goes up to 2.
  EXPECT_EQ(FormatReal(1000000000000000005.0L, 26), " 1.00000000000000000E+0018");
  EXPECT_EQ(FormatReal(1000000000000000015.0L, 26), " 1.00000000000000002E+0018");
  EXPECT_EQ(FormatReal(1000000000000000006.0L, 26), " 1.00000000000000001E+0018");
}

TEST(FormatReal, NaNAndInfinityHaveAText) {
  // NaN prints as zero, and the infinities print as the largest long double with their sign.
  EXPECT_EQ(FormatReal(std::numeric_limits<long double>::quiet_NaN(), 16), " 0.0000000E+0000");
  EXPECT_EQ(FormatReal(std::numeric_limits<long double>::infinity(), 16), " 1.1897315E+4932");
  EXPECT_EQ(FormatReal(-std::numeric_limits<long double>::infinity(), 16), "-1.1897315E+4932");
}

TEST(FormatReal, ToWritesTheSameTextAndNothingBeyondIt) {
  struct Row {
    int width;
    std::size_t length;
  };
  const Row rows[] = {{0, 10}, {8, 10}, {16, 16}, {23, 23}, {26, 26}, {30, 30}, {40, 40}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.width);
    char out[64];
    // The filler makes a write past the text visible, a terminating zero included.
    std::memset(out, '#', sizeof out);
    const std::size_t length = FormatRealTo(out, -123.456L, row.width);
    EXPECT_EQ(length, row.length);
    EXPECT_EQ(std::string(out, length), FormatReal(-123.456L, row.width));
    EXPECT_EQ(out[length], '#');
  }
}

// 15 digits are off by at most 5 parts in 10^15, while half the gap between neighbouring Real6
// values is at least 2^-41, about 4.5 parts in 10^13, so the text rounds back to the same value.
TEST(FormatReal, Width23ReadsBackAsTheSameReal6) {
  std::mt19937_64 random(4242);
  for (int i = 0; i < 100000; ++i) {
    const Real6 r = Real6OfBits(random());
    const std::string text = FormatReal(FromReal6(r), 23);
    const RealParse parsed = ParseReal(text);
    const Real6 back = ToReal6(parsed.value);
    // An errorPos of 0 means the whole text was accepted, including the leading blank of positive
    // values.
    if (parsed.errorPos != 0 || !SameReal6(back, r)) {
      ADD_FAILURE() << "'" << text << "' read back as a different Real6 (error position "
                    << parsed.errorPos << ")";
      return;
    }
  }
}

struct FormatIntRow {
  std::int32_t n;
  int width;
  // 0 is a real capacity that yields an empty text, so a negative number has to mark its absence.
  int capacity;  // -1: no capacity
  const char* expected;
};

// The capacity limits the width before padding, then cuts the text on the right. For 5 at width 6
// and capacity 4 that gives three blanks and the 5; padding to 6 first and then cutting would lose
// the digit. -1000 at capacity 5 - 1 = 4 keeps "-100".
TEST(FormatInt, RightAlignsAndCutsOnlyToACapacity) {
  const FormatIntRow rows[] = {
      {5, 4, -1, "   5"},
      {-12, 4, -1, " -12"},
      {12345, 2, -1, "12345"},
      {0, 0, -1, "0"},
      {0, 3, -1, "  0"},
      {-7, 0, -1, "-7"},
      {2147483647, 0, -1, "2147483647"},
      {-2147483647 - 1, 12, -1, " -2147483648"},
      {7, -3, -1, "7"},
      {-1000, 4, 4, "-100"},
      {5, 6, 4, "   5"},
      {12345, 2, 3, "123"},
      {42, 3, 4, " 42"},
      {42, 3, 0, ""},
  };
  for (const FormatIntRow& row : rows) {
    SCOPED_TRACE(std::to_string(row.n) + " width " + std::to_string(row.width) + " capacity " +
                 std::to_string(row.capacity));
    const std::string text = row.capacity < 0 ? FormatInt(row.n, row.width)
                                              : FormatInt(row.n, row.width, row.capacity);
    EXPECT_EQ(text, row.expected);
  }
}

}  // namespace
