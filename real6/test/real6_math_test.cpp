// Arithmetic in Real6: Real6FromInt, Real6Add/Sub/Mul/Div, Real6Sin/Cos.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <string>

#include "real6/real6.h"
#include "real6/real6_math_internal.h"
#include "testing/real6_reference.h"
#include "testing/real6_testing.h"

namespace {

// r with its sign bit flipped.
Real6 Negated(Real6 r) {
  r.bytes[5] ^= 0x80;
  return r;
}

// Adds on integers like AddExact, but without its shortcut for gaps above 64: the smaller operand
// is added in full at such gaps too, so the sweep can show that leaving it out changes no result.
Real6 ReferenceSum(Real6 a, Real6 b) {
  Exact x = ExactOf(a);
  Exact y = ExactOf(b);
  if (x.significand == 0) std::swap(x, y);
  if (y.significand == 0) return NearestReal6(x.negative, x.significand, 1, x.power);
  if (x.power < y.power) std::swap(x, y);
  // Requires a gap of at most 80 powers of two, which the sweeps keep to.
  const Wide larger = Wide{x.significand} << (x.power - y.power);
  // With unlike signs the larger magnitude gives the sign. Both significands are at y's power
  // here, since x was shifted to it, so comparing them compares the magnitudes.
  if (x.negative == y.negative) return NearestReal6(x.negative, larger + y.significand, 1, y.power);
  if (larger >= y.significand) return NearestReal6(x.negative, larger - y.significand, 1, y.power);
  return NearestReal6(y.negative, y.significand - larger, 1, y.power);
}

Real6 ReferenceProduct(Real6 a, Real6 b) {
  const Exact x = ExactOf(a);
  const Exact y = ExactOf(b);
  return NearestReal6(x.negative != y.negative, Wide{x.significand} * y.significand, 1, x.power + y.power);
}

Real6 ReferenceQuotient(Real6 a, Real6 b) {
  const Exact x = ExactOf(a);
  const Exact y = ExactOf(b);
  // The quotient goes in as numerator and denominator, so nothing is cut off before the rounding,
  // whereas Real6Div widens the dividend by 87 bits and divides. b must not be zero, which the
  // sweep ensures with exponents from 1 up.
  return NearestReal6(x.negative != y.negative, x.significand, y.significand, x.power - y.power);
}

// Random operands: a random or a carry-prone significand (all ones, a single
// bit, ...), a biased exponent from lowest to highest and a random sign.
class OperandSource {
 public:
  // The tests pass fixed seeds, so a failure comes back on the next run.
  explicit OperandSource(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Significand() {
    // The edge cases are the leading one alone, all 40 bits set, the neighbour of each, and the
    // two top bits. About a quarter of the draws take one of them, since random bits would hardly
    // ever give a long carry or an exact tie.
    const std::uint64_t special[] = {kHidden, 2 * kHidden - 1, kHidden + 1, 2 * kHidden - 2, kHidden | (kHidden >> 1)};
    if (random_() % 4 == 0) return special[random_() % 5];
    return kHidden | (random_() & (kHidden - 1));
  }
  // Both ends are included: Between(-70, 70) takes the draw modulo 141, giving 0 to 140, and moves
  // it down by 70. Requires highest >= lowest; at highest = lowest - 1 the modulus would be 0.
  int Between(int lowest, int highest) { return lowest + static_cast<int>(random_() % (highest - lowest + 1)); }
  Real6 Operand(int lowest, int highest) {
    return Make(random_() % 2 == 1, Between(lowest, highest), Significand());
  }

 private:
  std::mt19937_64 random_;
};

constexpr int kSweep = 300000;

// ---------------------------------------------------------------------------

struct IntRow {
  std::int32_t n;
  long double expected;
};

TEST(Real6FromInt, IsExactOverTheWholeInt32Range) {
  const IntRow rows[] = {
      {0, 0.0L},          {1, 1.0L},
      {-1, -1.0L},        {5, 5.0L},
      {50, 50.0L},        {-32768, -32768.0L},
      {2147483647, 2147483647.0L},  // 31 significant bits
      {-2147483647 - 1, -2147483648.0L},
  };
  for (const IntRow& row : rows) {
    SCOPED_TRACE(row.n);
    // The first check compares bytes with ToReal6, the second the value with the integer itself:
    // 31 bits fit well within 40, so nothing may be rounded. The magnitude of -2^31 does not fit
    // an int32, so Real6FromInt has to widen before it negates.
    EXPECT_EQ(Hex(Real6FromInt(row.n)), Hex(ToReal6(row.expected)));
    EXPECT_EQ(FromReal6(Real6FromInt(row.n)), row.expected);
  }
}

// Operands and results written as exact binary values (hexadecimal floating
// literals); every one has at most 40 significant bits.
struct OperationRow {
  const char* name;
  char operation;
  long double a;
  long double b;
  long double expected;
};

Real6 Apply(char operation, Real6 a, Real6 b) {
  switch (operation) {
    case '+': return Real6Add(a, b);
    case '-': return Real6Sub(a, b);
    case '*': return Real6Mul(a, b);
    default: return Real6Div(a, b);
  }
}

// The last place is worth 2^-39 in [1, 2) and 2^-40 in [1/2, 1). So 1 + 2^-40 is a tie: aligned,
// the sum is 2^79 + 2^39, its low 40 bits are dropped, the first of them is set, and the kept part
// becomes 2^39 + 1. Likewise 1 - 2^-41 is a tie in the lower binade and rounds back up to 1.
TEST(Real6Arithmetic, RoundsAtTheFortiethBitTiesAway) {
  const OperationRow rows[] = {
      {"half a unit above 1 rounds away", '+', 1.0L, 0x1p-40L, 1.0L + 0x1p-39L},
      {"less than half a unit is dropped", '+', 1.0L, 0x1.fffp-41L, 1.0L},
      {"more than half a unit rounds up", '+', 1.0L, 0x1.001p-40L, 1.0L + 0x1p-39L},
      {"half a unit on an odd last bit rounds away, not to even", '+', 1.0L + 0x1p-39L, 0x1p-40L, 1.0L + 0x1p-38L},
      {"negative ties round away from zero", '+', -1.0L, -0x1p-40L, -1.0L - 0x1p-39L},
      {"below 1 the unit halves: a quarter unit under 1 is a tie", '-', 1.0L, 0x1p-41L, 1.0L},
      {"half a unit under 1 is exact", '-', 1.0L, 0x1p-40L, 1.0L - 0x1p-40L},
      {"carry out of the significand raises the exponent", '+', 0x1.fffffffffep0L, 0x1p-40L, 2.0L},
      {"cancellation is exact", '-', 1.0L + 0x1p-39L, 1.0L, 0x1p-39L},
      {"subtraction crossing zero takes the sign of the larger", '-', 1.0L, 3.0L, -2.0L},
      {"a far smaller addend leaves the sum", '+', 0x1p60L, 1.0L, 0x1p60L},
      {"a far smaller subtrahend leaves a power of two", '-', 0x1p60L, 1.0L, 0x1p60L},
      {"the smaller addend 40 places down still rounds", '+', 0x1p39L, 0x1.8p-1L, 0x1p39L + 1.0L},
      {"square with a tie", '*', 1.0L + 0x1p-20L, 1.0L + 0x1p-20L, 1.0L + 0x1p-19L + 0x1p-39L},
      {"square just above a tie rounds up", '*', 1.0L + 0x1p-39L, 1.0L + 0x1p-39L, 1.0L + 0x1p-38L},
      {"exact product", '*', 1.5L, 1.5L, 2.25L},
      {"signs of a product", '*', -2.0L, 3.0L, -6.0L},
      {"two negatives", '*', -2.0L, -3.0L, 6.0L},
      {"one third", '/', 1.0L, 3.0L, 0x1.5555555556p-2L},
      {"two thirds", '/', 2.0L, 3.0L, 0x1.5555555556p-1L},
      {"one fifth rounds up", '/', 1.0L, 5.0L, 0x1.999999999ap-3L},
      {"exact quotient", '/', 10.0L, 5.0L, 2.0L},
      {"negative quotient", '/', 7.0L, -2.0L, -3.5L},
      {"largest significand over itself", '/', 0x1.fffffffffep0L, 0x1.fffffffffep0L, 1.0L},
  };
  for (const OperationRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Real6 got = Apply(row.operation, ToReal6(row.a), ToReal6(row.b));
    EXPECT_EQ(Hex(got), Hex(ToReal6(row.expected))) << Text(FromReal6(got));
  }
}

struct LimitRow {
  const char* name;
  char operation;
  Real6 a;
  Real6 b;
  Real6 expected;
};

// The limits act after the rounding here, as RoundToReal6 looks at the exponent last. The row with
// 1/23 multiplies to (2^44 - 1) * 2^-172, just under 2^-128, and its 44 ones round up to the
// smallest value, where ToReal6 would flush such an input to zero. The row before it has only 40
// ones, nothing to round, and stays below the range. At the top, 2^86 is half a unit of the
// largest value, a tie that carries to 2^127.
TEST(Real6Arithmetic, LimitsOverflowAndFlushesUnderflow) {
  const Real6 smallest = Make(false, 1, kHidden);  // 2^-128
  const Real6 two = ToReal6(2.0L);
  const Real6 half = ToReal6(0.5L);
  const LimitRow rows[] = {
      {"overflow is limited to the largest", '*', kReal6Max, two, kReal6Max},
      {"negative overflow keeps the sign", '*', Negated(kReal6Max), two, Negated(kReal6Max)},
      {"a sum beyond the range", '+', kReal6Max, kReal6Max, kReal6Max},
      {"rounding up past the largest", '+', kReal6Max, ToReal6(0x1p86L), kReal6Max},
      {"a quotient beyond the range", '/', kReal6Max, half, kReal6Max},
      {"2^126 is inside", '*', ToReal6(0x1p63L), ToReal6(0x1p63L), ToReal6(0x1p126L)},
      {"2^127 is not", '*', ToReal6(0x1p63L), ToReal6(0x1p64L), kReal6Max},
      {"2^-128 is the smallest", '*', ToReal6(0x1p-64L), ToReal6(0x1p-64L), smallest},
      {"below the smallest is zero", '*', smallest, half, kReal6Zero},
      {"a quotient below the range", '/', smallest, two, kReal6Zero},
      {"a difference below the range", '-', Make(false, 1, kHidden + 1), smallest, kReal6Zero},
      {"exactly half the largest significand below the range", '*', Make(false, 1, 2 * kHidden - 1), half,
       kReal6Zero},
      // 0xB21642C859 * 2^-44 is 1/23 rounded down: times 23 it falls 2^-44 under 1.
      {"rounding up to the smallest", '*', ToReal6(0xB21642C859p-108L), ToReal6(0x17p-64L), smallest},
      {"division by zero gives the largest", '/', two, kReal6Zero, kReal6Max},
      {"with the dividend's sign", '/', Negated(two), kReal6Zero, Negated(kReal6Max)},
      {"zero over zero is zero", '/', kReal6Zero, kReal6Zero, kReal6Zero},
      {"zero over a number", '/', kReal6Zero, two, kReal6Zero},
  };
  for (const LimitRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Apply(row.operation, row.a, row.b)), Hex(row.expected));
  }
}

TEST(Real6Arithmetic, TreatsEveryZeroPatternAsZeroAndGivesPlainZero) {
  // Exponent byte 0 is zero whatever the other bytes hold.
  const Real6 junkZero{{0, 0x12, 0x34, 0x56, 0x78, 0xFF}};
  const Real6 three = ToReal6(3.0L);
  const Real6 minusThree = ToReal6(-3.0L);
  // The junk pattern has its sign bit set, so an addition that used sign or fraction without
  // testing the exponent byte would fail here.
  EXPECT_EQ(Hex(Real6Add(junkZero, three)), Hex(three));
  EXPECT_EQ(Hex(Real6Add(three, junkZero)), Hex(three));
  EXPECT_EQ(Hex(Real6Sub(junkZero, three)), Hex(minusThree));
  EXPECT_EQ(Hex(Real6Sub(three, junkZero)), Hex(three));
  EXPECT_EQ(Hex(Real6Add(junkZero, junkZero)), Hex(kReal6Zero));
  EXPECT_EQ(Hex(Real6Mul(junkZero, three)), Hex(kReal6Zero));
  EXPECT_EQ(Hex(Real6Mul(minusThree, junkZero)), Hex(kReal6Zero));
  EXPECT_EQ(Hex(Real6Div(junkZero, three)), Hex(kReal6Zero));
  // The divisor's sign bit is set, yet the result is positive: only the dividend gives the sign of
  // a division by zero.
  EXPECT_EQ(Hex(Real6Div(three, junkZero)), Hex(kReal6Max));
  // x - x and x + (-x) give the plain zero, never a negative one.
  EXPECT_EQ(Hex(Real6Sub(minusThree, minusThree)), Hex(kReal6Zero));
  EXPECT_EQ(Hex(Real6Add(three, minusThree)), Hex(kReal6Zero));
}

// Sweeps: every result bit for bit against the long-division reference,
// stopping at the first mismatch.
TEST(Real6Arithmetic, SumsAndDifferencesMatchTheExactReference) {
  OperandSource source(1);
  for (int i = 0; i < kSweep; ++i) {
    const Real6 a = source.Operand(1, 255);
    // A gap of up to 70 powers of two, past the point where b stops counting.
    const int exponent = std::clamp(a.bytes[0] + source.Between(-70, 70), 1, 255);
    // The clamp keeps the exponent byte within 1 to 255, so b is never a zero pattern; near the
    // ends of the range the gap just gets smaller. Gaps above 64 reach the case where AddExact
    // returns the larger operand alone.
    const Real6 b = Make(source.Between(0, 1) == 1, exponent, source.Significand());
    ASSERT_EQ(Hex(Real6Add(a, b)), Hex(ReferenceSum(a, b))) << Hex(a) << " + " << Hex(b);
    ASSERT_EQ(Hex(Real6Sub(a, b)), Hex(ReferenceSum(a, Negated(b)))) << Hex(a) << " - " << Hex(b);
  }
}

// Exponents cover the whole range, so results also leave it: two operands with exponent byte 255
// overflow as a product, two with byte 1 underflow. The reference must apply the same limits.
TEST(Real6Arithmetic, ProductsAndQuotientsMatchTheExactReference) {
  OperandSource source(2);
  for (int i = 0; i < kSweep; ++i) {
    const Real6 a = source.Operand(1, 255);
    const Real6 b = source.Operand(1, 255);
    ASSERT_EQ(Hex(Real6Mul(a, b)), Hex(ReferenceProduct(a, b))) << Hex(a) << " * " << Hex(b);
    ASSERT_EQ(Hex(Real6Div(a, b)), Hex(ReferenceQuotient(a, b))) << Hex(a) << " / " << Hex(b);
  }
}

// Where the working precision holds the exact result (a sum of operands at
// most 23 powers of two apart, a product with a 24-bit factor), ToReal6 of
// it is a second, independent reference.
TEST(Real6Arithmetic, AgreesWithTheWorkingPrecisionWhereThatIsExact) {
  OperandSource source(3);
  for (int i = 0; i < kSweep; ++i) {
    // Exponents 40 to 200 leave b at 17 to 223, so it needs no clamp. They also keep products at
    // 2^-89 * 2^-37 = 2^-126 or more, away from values just under 2^-128, which ToReal6 and
    // RoundToReal6 treat differently.
    const Real6 a = source.Operand(40, 200);
    const Real6 b = Make(source.Between(0, 1) == 1, a.bytes[0] + source.Between(-23, 23), source.Significand());
    const Real6 shortB = ToReal6(std::ldexp(static_cast<long double>(source.Between(1 << 23, (1 << 24) - 1)),
                                            source.Between(-60, 60)));
    const long double x = FromReal6(a);
    // Exact in a 64-bit significand: 40 bits shifted by at most 23, plus a carry bit, make 64, as
    // do 40 bits times 24.
    ASSERT_EQ(Hex(Real6Add(a, b)), Hex(ToReal6(x + FromReal6(b)))) << Hex(a) << " + " << Hex(b);
    ASSERT_EQ(Hex(Real6Sub(a, b)), Hex(ToReal6(x - FromReal6(b)))) << Hex(a) << " - " << Hex(b);
    ASSERT_EQ(Hex(Real6Mul(a, shortB)), Hex(ToReal6(x * FromReal6(shortB)))) << Hex(a) << " * " << Hex(shortB);
  }
}

// ---------------------------------------------------------------------------
// Sine and cosine against the working precision's sinl and cosl (accurate
// to about 2^-63, far below the 2^-40 being measured).

// The error of got against exact, in units of the 40th significant bit of exact.
long double UnitsOfFortiethBit(long double got, long double exact) {
  // A zero has no leading bit to measure by, so a nonzero result against it counts as infinitely
  // wrong.
  if (exact == 0.0L) return got == 0.0L ? 0.0L : std::numeric_limits<long double>::infinity();
  // The unit follows the binade of exact: for 0.75 ilogb gives -1, and the unit is 2^-40.
  return std::fabs(got - exact) / std::ldexp(1.0L, std::ilogb(exact) - 39);
}

// Running maxima over a sweep. worstArgument belongs to units only; the largest absolute error may
// come from another argument.
struct TrigError {
  long double units = 0;
  long double absolute = 0;
  long double worstArgument = 0;

  void Add(long double argument, long double got, long double exact) {
    const long double u = UnitsOfFortiethBit(got, exact);
    if (u > units) {
      units = u;
      worstArgument = argument;
    }
    absolute = std::max(absolute, std::fabs(got - exact));
  }
};

// Arguments of the sample grid's range: random, every multiple of 0.2, and
// the Real6 values next to multiples of pi/2, where the reduction cancels.
std::vector<Real6> ArgumentsFromPointTwoToTen() {
  std::vector<Real6> arguments;
  std::mt19937_64 random(4);
  std::uniform_real_distribution<long double> uniform(0.2L, 10.0L);
  for (int i = 0; i < 200000; ++i) arguments.push_back(ToReal6(uniform(random)));
  for (int i = 1; i <= 50; ++i) arguments.push_back(Real6Div(Real6FromInt(i), Real6FromInt(5)));
  const long double halfPi = std::acos(0.0L);
  for (int k = 1; k <= 6; ++k) {
    const Real6 nearest = ToReal6(k * halfPi);
    const Exact e = ExactOf(nearest);
    // 168 = 129 + 39 turns the power of the significand's last bit into the exponent byte. For
    // these six multiples, 50 units either way stay in the same binade, so the leading one is
    // kept. Sine or cosine is almost 0 there, which makes the relative error hardest to hold.
    for (int d = -50; d <= 50; ++d) arguments.push_back(Make(false, e.power + 168, e.significand + d));
  }
  return arguments;
}

TEST(Real6Trigonometry, StaysWithinHalfAUnitOfTheFortiethBitFromPointTwoToTen) {
  TrigError sine;
  TrigError cosine;
  for (const Real6 x : ArgumentsFromPointTwoToTen()) {
    const long double v = FromReal6(x);
    sine.Add(v, FromReal6(Real6Sin(x)), std::sin(v));
    cosine.Add(v, FromReal6(Real6Cos(x)), std::cos(v));
  }
  std::cout << "sine: at most " << Text(sine.units) << " units of the 40th bit (at " << Text(sine.worstArgument)
            << "), absolute " << Text(sine.absolute) << "\ncosine: at most " << Text(cosine.units)
            << " units (at " << Text(cosine.worstArgument) << "), absolute " << Text(cosine.absolute) << "\n";
  // Rounded once from a 60-bit result: a hair above half a unit at most.
  EXPECT_LT(sine.units, 0.5001L);
  EXPECT_LT(cosine.units, 0.5001L);
  // Half a unit just below 1 is 2^-41, about 4.5E-13, so this bound is much looser than the one in
  // units.
  EXPECT_LT(sine.absolute, 1e-11L);
  EXPECT_LT(cosine.absolute, 1e-11L);
}

TEST(Real6Trigonometry, StaysAccurateOverTheWholeRange) {
  // Arguments from 2^-128 to the largest, both signs: the reduction against
  // 2/pi must hold for the largest exponents too.
  TrigError sine;
  TrigError cosine;
  OperandSource source(5);
  for (int i = 0; i < kSweep; ++i) {
    // Exponent bytes up to 127 are arguments below 1/2, which ReduceArgument only widens; those
    // from 128 up, about half of the draws, go through the table of 2/pi.
    const Real6 x = source.Operand(1, 255);
    const long double v = FromReal6(x);
    sine.Add(v, FromReal6(Real6Sin(x)), std::sin(v));
    cosine.Add(v, FromReal6(Real6Cos(x)), std::cos(v));
  }
  std::cout << "whole range: sine " << Text(sine.units) << " units (at " << Text(sine.worstArgument)
            << "), cosine " << Text(cosine.units) << " units (at " << Text(cosine.worstArgument) << ")\n";
  EXPECT_LT(sine.units, 0.5001L);
  EXPECT_LT(cosine.units, 0.5001L);
}

struct TrigRow {
  const char* name;
  Real6 x;
  Real6 sine;
  Real6 cosine;
};

// For the tiny argument SquareOf would have to shift by 320 places and returns 0, both series stay
// exactly 1, and the sine is the argument's own mantissa. For the small one x^2/2 is below 2^-44,
// less than the half unit 2^-41 under 1, so the cosine rounds to 1.
TEST(Real6Trigonometry, SmallArgumentsAndSymmetry) {
  const Real6 tiny = Make(false, 1, kHidden | 12345);  // about 2^-128
  const Real6 small = ToReal6(0x1.23456789p-22L);      // x^3/6 is below 2^-44 of x
  const TrigRow rows[] = {
      {"zero", kReal6Zero, kReal6Zero, kReal6One},
      {"a zero pattern with junk", Real6{{0, 1, 2, 3, 4, 0x85}}, kReal6Zero, kReal6One},
      {"the smallest range: sin x = x", tiny, tiny, kReal6One},
      {"below 2^-21: sin x = x, cos x = 1", small, small, kReal6One},
      {"negative small argument", Negated(small), Negated(small), kReal6One},
  };
  for (const TrigRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Hex(Real6Sin(row.x)), Hex(row.sine));
    EXPECT_EQ(Hex(Real6Cos(row.x)), Hex(row.cosine));
  }
  // sin(-x) = -sin(x) and cos(-x) = cos(x), bit for bit.
  OperandSource source(6);
  for (int i = 0; i < 10000; ++i) {
    // Values from 2^-29 to below 2^32, so both branches of ReduceArgument are taken.
    Real6 x = source.Operand(100, 160);
    x.bytes[5] &= 0x7F;
    SCOPED_TRACE(Hex(x));
    const Real6 minusSine = Real6Sin(Negated(x));
    // Comparing bytes after Negated relies on these sines not being zero, as Real6Sin gives zero
    // as the plain pattern without a sign.
    EXPECT_EQ(Hex(Negated(Real6Sin(x))), Hex(minusSine));
    EXPECT_EQ(Hex(Real6Cos(x)), Hex(Real6Cos(Negated(x))));
  }
}

}  // namespace
