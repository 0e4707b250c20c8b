// ParseReal and ParseInt.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "numtext/numtext.h"
#include "testing/real6_testing.h"

namespace {

struct ParseRealRow {
  const char* text;
  long double value;
  int errorPos;
};

TEST(ParseReal, GivesTheValueOrTheFirstUnusedPosition) {
  const ParseRealRow rows[] = {
      {"1.5E3", 1500.0L, 0},
      {"1e-2", 0.01L, 0},
      {" 1.0000000E+0000", 1.0L, 0},  // a blank in the sign position
      {"-.5", -0.5L, 0},
      {".", 0.0L, 0},
      {"5.", 5.0L, 0},
      {"+7", 7.0L, 0},
      {"   -12.25", -12.25L, 0},
      {"1E$10", 1E16L, 0},  // hexadecimal exponent
      {"1E-$A", 1E-10L, 0},
      {"2.5e+0", 2.5L, 0},
      {"000123.4500", 123.45L, 0},
      {"1E4998", 0.0L, 7},     // inside the exponent range, beyond the working range
      {"1E4932", 1E4932L, 0},  // inside both
      {"1E-4998", 0.0L, 0},    // underflow to zero is no error
      {"", 0.0L, 1},
      {"   ", 0.0L, 4},
      {"-", 0.0L, 2},
      {"12 ", 0.0L, 3},
      {"1,5", 0.0L, 2},
      {"1.5.", 0.0L, 4},
      {"1E", 0.0L, 3},
      {"1E+", 0.0L, 4},
      {"1Ex", 0.0L, 3},
      {"1E$", 0.0L, 4},
      {"1E5000", 0.0L, 7},   // exponent beyond -4998..4998
      {"1E-4999", 0.0L, 8},
      {"1E99999999999", 0.0L, 12},  // the exponent digit that overflows 32 bits
      {"1E 5", 0.0L, 3},
      {"\t1", 0.0L, 1},  // only code 32 is skipped
      {"x", 0.0L, 1},
      {"+-1", 0.0L, 2},
      {"E5", 0.0L, 1},
  };
  for (const ParseRealRow& row : rows) {
    SCOPED_TRACE(std::string("'") + row.text + "'");
    const RealParse parsed = ParseReal(row.text);
    EXPECT_EQ(parsed.errorPos, row.errorPos);
    EXPECT_EQ(Text(parsed.value), Text(row.value));
  }
}

TEST(ParseReal, IsCorrectlyRoundedToTheWorkingPrecision) {
  struct Row {
    const char* text;
    long double expected;
  };
  const Row rows[] = {
      // Neighbours are 2 apart above 2^64: 2^64 + 1 is a tie and goes to the
      // even 2^64; 2^64 + 3 is a tie and goes to the even 2^64 + 4.
      {"18446744073709551617", std::ldexp(1.0L, 64)},
      {"18446744073709551619", std::ldexp(1.0L, 64) + 4.0L},
      // A 1 in the 40th digit breaks the tie upwards.
      {"18446744073709551617.00000000000000000001", std::ldexp(1.0L, 64) + 2.0L},
      // Many digits of 0.1: the nearest extended value of 1/10.
      {"0.1000000000000000000000000000000000000000000000001", 0.1L},
      {"1.947091712E-01", 0.1947091712L},
      {"3.6451995318824746025E-4951", std::numeric_limits<long double>::denorm_min()},
      {"1.18973149535723176502E+4932", std::numeric_limits<long double>::max()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const RealParse parsed = ParseReal(row.text);
    EXPECT_EQ(parsed.errorPos, 0);
    EXPECT_EQ(Text(parsed.value), Text(row.expected));
  }
}

TEST(ParseReal, KeepsTheSignOfZero) {
  EXPECT_TRUE(std::signbit(ParseReal("-0").value));
  EXPECT_FALSE(std::signbit(ParseReal("0.000").value));
}

struct ParseIntRow {
  const char* text;
  std::int32_t value;
  int errorPos;
};

TEST(ParseInt, GivesTheValueOrTheFirstUnusedPosition) {
  const ParseIntRow rows[] = {
      {"$FF", 255, 0},
      {"-$10", -16, 0},
      {"$ff", 255, 0},
      {"2147483647", 2147483647, 0},
      {"-2147483647", -2147483647, 0},
      {"  +42", 42, 0},
      {"$FFFFFFFF", -1, 0},
      {"$000000001", 1, 0},  // leading zeros are not significant
      {"$80000000", -2147483647 - 1, 0},
      {"-$FFFFFFFF", 1, 0},
      {"0000000000002147483647", 2147483647, 0},
      {"2147483648", 0, 10},
      {"-2147483648", 0, 11},
      {"99999999999", 0, 10},
      {"$123456789", 0, 10},
      {"12a", 0, 3},
      {"+", 0, 2},
      {"", 0, 1},
      {"  ", 0, 3},
      {"$", 0, 2},
      {"$G", 0, 2},
      {"1.0", 0, 2},
      {"12 ", 0, 3},
      {"- 1", 0, 2},
  };
  for (const ParseIntRow& row : rows) {
    SCOPED_TRACE(std::string("'") + row.text + "'");
    const IntParse parsed = ParseInt(row.text);
    EXPECT_EQ(parsed.errorPos, row.errorPos);
    EXPECT_EQ(parsed.value, row.value);
  }
}

TEST(ParseInt, LowSixteenBitsOfALargeValue) {
  // A 16-bit field keeps the low half: 40000 becomes 40000 - 65536.
  EXPECT_EQ(static_cast<std::int16_t>(ParseInt("40000").value), -25536);
}

}  // namespace
