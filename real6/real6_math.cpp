// Arithmetic in Real6 itself: sum, difference, product, quotient, sine and
// cosine, each rounded once to 40 significant bits in RoundToReal6.
#include <cassert>
#include <utility>

#include "real6/real6.h"
#include "real6/real6_math_internal.h"

Real6 RoundToReal6(bool negative, Uint128 significand, int power) {
  if (significand == 0) return kReal6Zero;
  const int top = 127 - LeadingZeros(significand);
  std::uint64_t kept;
  if (top > kReal6FractionBits) {
    const int dropped = top - kReal6FractionBits;
    power += dropped;
    kept = RoundSignificandAtBit40(significand, dropped, power);
  } else {
    kept = static_cast<std::uint64_t>(significand) << (kReal6FractionBits - top);
    power -= kReal6FractionBits - top;
  }
  const int exponent = power + kReal6PowerOffset;
  if (exponent < 1) return kReal6Zero;
  if (exponent > 255) return LargestReal6(negative);
  return PackReal6(negative, exponent, kept);
}

namespace {

Real6 RoundExact(ExactReal6 x) { return RoundToReal6(x.negative, x.significand, x.power); }

// Beyond this gap between the powers of two, the smaller operand is below
// 2^-63 of the larger one, far less than the half unit (2^-41 of the larger,
// just below a power of two) that could move its last place.
constexpr int kLargestAlignment = 64;

Real6 AddExact(ExactReal6 a, ExactReal6 b) {
  if (b.significand == 0) return RoundExact(a);
  if (a.significand == 0) return RoundExact(b);
  if (a.power < b.power) std::swap(a, b);
  const int gap = a.power - b.power;
  if (gap > kLargestAlignment) return RoundExact(a);
  // Both at b's power of two: at most 40 + 64 + 1 bits, exact.
  const Uint128 larger = Uint128{a.significand} << gap;
  const Uint128 smaller = b.significand;
  if (a.negative == b.negative) return RoundToReal6(a.negative, larger + smaller, b.power);
  if (larger >= smaller) return RoundToReal6(a.negative, larger - smaller, b.power);
  return RoundToReal6(b.negative, smaller - larger, b.power);
}

}  // namespace

Real6 Real6FromInt(std::int32_t n) {
  const bool negative = n < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(n)) : static_cast<std::uint64_t>(n);
  return RoundToReal6(negative, magnitude, 0);
}

Real6 Real6Add(Real6 a, Real6 b) { return AddExact(ExactOfReal6(a), ExactOfReal6(b)); }

Real6 Real6Sub(Real6 a, Real6 b) {
  ExactReal6 negated = ExactOfReal6(b);
  negated.negative = !negated.negative;
  return AddExact(ExactOfReal6(a), negated);
}

Real6 Real6Mul(Real6 a, Real6 b) {
  const ExactReal6 x = ExactOfReal6(a);
  const ExactReal6 y = ExactOfReal6(b);
  if (x.significand == 0 || y.significand == 0) return kReal6Zero;
  return RoundToReal6(x.negative != y.negative, Uint128{x.significand} * y.significand, x.power + y.power);
}

namespace {

// The dividend's significand is widened by this many bits, so that the
// integer quotient of two 40-bit significands lies in [2^86, 2^88): its
// first dropped bit, all that the rounding looks at, is exact.
constexpr int kQuotientWidening = 87;

}  // namespace

Real6 Real6Div(Real6 a, Real6 b) {
  const ExactReal6 x = ExactOfReal6(a);
  const ExactReal6 y = ExactOfReal6(b);
  // A division by zero gives the largest Real6 of the dividend's sign, as an
  // overflow does; 0 / 0 gives 0.
  if (y.significand == 0) return x.significand == 0 ? kReal6Zero : LargestReal6(x.negative);
  if (x.significand == 0) return kReal6Zero;
  const Uint128 quotient = (Uint128{x.significand} << kQuotientWidening) / y.significand;
  return RoundToReal6(x.negative != y.negative, quotient, x.power - y.power - kQuotientWidening);
}

// ---------------------------------------------------------------------------
// Sine and cosine. The argument is reduced exactly modulo pi/2 against 2/pi
// to 384 bits (the usual Payne-Hanek scheme), the reduced argument r kept as
// a 64-bit mantissa and a power of two, and the Taylor series of sin(r)/r and
// cos(r) summed in 62-bit fixed point. The results are then rounded once, so
// they are within a hair of half a unit of the 40th bit.

namespace {

// 2/pi in binary, most significant bit first: bit j (from 1) weighs 2^-j.
constexpr std::uint64_t kTwoOverPi[] = {
    0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041,
    0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0, 0x06492EEA09D1921C,
};
constexpr int kTwoOverPiWords = sizeof kTwoOverPi / sizeof kTwoOverPi[0];

// pi/2 * 2^63 rounded to nearest (...C234.C4C6 upwards).
constexpr std::uint64_t kPiOverTwo = 0xC90FDAA22168C235;

// The reduced argument fixed-point fraction bits: y = |x| * 2/pi is kept
// modulo 4 in 128 bits, 2 integer bits and 126 fraction bits.
constexpr int kReducedFractionBits = 126;

// Fixed point of the series: 1 is 2^62, which leaves room for 1 + 1/6.
constexpr int kSeriesBits = 62;
constexpr std::uint64_t kSeriesOne = std::uint64_t{1} << kSeriesBits;
// With |r| <= pi/4, r^2 <= 0.62: the first term left out after 10 is below
// 0.62^11 / 22! < 2^-75, far below the 2^-62 unit.
constexpr int kSeriesTerms = 10;

// |x| = quadrant * pi/2 + r with |r| <= pi/4 (up to the last reduced bit);
// r = (-1)^negative * mantissa * 2^power.
struct ReducedArgument {
  int quadrant;
  bool negative;
  std::uint64_t mantissa;
  int power;
};

// Returns the 64 bits of 2/pi weighing 2^-first .. 2^-(first + 63); requires
// first >= 1. Bits beyond the table are taken as 0 (see ReduceArgument).
std::uint64_t TwoOverPiBits(int first) {
  assert(first >= 1);
  const int word = (first - 1) / 64;
  const int offset = (first - 1) % 64;
  auto at = [](int w) { return w < kTwoOverPiWords ? kTwoOverPi[w] : 0; };
  if (offset == 0) return at(word);
  return (at(word) << offset) | (at(word + 1) >> (64 - offset));
}

// 256-bit product of a 40-bit significand and 192 bits of 2/pi, least
// significant limb first.
struct Product256 {
  std::uint64_t limbs[4];
};

Product256 MultiplyByTwoOverPi(std::uint64_t significand, int first) {
  Product256 p{};
  Uint128 carry = 0;
  for (int i = 0; i < 3; ++i) {
    // Limb i of the product takes the window word weighing least first.
    const Uint128 part = Uint128{significand} * TwoOverPiBits(first + 128 - 64 * i) + carry;
    p.limbs[i] = static_cast<std::uint64_t>(part);
    carry = part >> 64;
  }
  p.limbs[3] = static_cast<std::uint64_t>(carry);
  return p;
}

// Returns bits shift .. shift + 127 of p; requires 0 <= shift <= 128.
Uint128 ProductBits(const Product256& p, int shift) {
  assert(shift >= 0 && shift <= 128);
  auto word = [&](int bit) -> std::uint64_t {
    const int limb = bit / 64;
    const int offset = bit % 64;
    if (offset == 0) return p.limbs[limb];
    const std::uint64_t above = limb + 1 < 4 ? p.limbs[limb + 1] : 0;
    return (p.limbs[limb] >> offset) | (above << (64 - offset));
  };
  return (Uint128{word(shift + 64)} << 64) | word(shift);
}

// Splits y (modulo 4, kReducedFractionBits fraction bits) into the nearest
// quadrant and r = (y - quadrant) * pi/2.
ReducedArgument FromQuarterTurns(Uint128 y) {
  const Uint128 half = Uint128{1} << (kReducedFractionBits - 1);
  // Wraps modulo 2^128, that is modulo 4 quadrants.
  const Uint128 nearest = (y + half) >> kReducedFractionBits;
  const Int128 fraction = static_cast<Int128>(y - (nearest << kReducedFractionBits));
  ReducedArgument r{static_cast<int>(nearest), fraction < 0, 0, 0};
  const Uint128 magnitude = fraction < 0 ? Uint128{0} - static_cast<Uint128>(fraction) : static_cast<Uint128>(fraction);
  if (magnitude == 0) return r;
  const int zeros = LeadingZeros(magnitude);
  // magnitude = top * 2^(64 - zeros), its value top * 2^(64 - zeros - 126);
  // times pi/2 = kPiOverTwo * 2^-63, keeping the high 64 bits.
  const std::uint64_t top = static_cast<std::uint64_t>((magnitude << zeros) >> 64);
  r.mantissa = static_cast<std::uint64_t>((Uint128{top} * kPiOverTwo) >> 64);
  r.power = 64 - 63 + 64 - zeros - kReducedFractionBits;
  return r;
}

// Requires x.significand != 0 and |x| >= 1/2 (x.power >= -40).
ReducedArgument ReduceLargeArgument(ExactReal6 x) {
  // y = significand * 2^power * sum of bit_j * 2^-j. Bits with j <= power - 2
  // add multiples of 4 and are skipped; 192 bits from there on leave out less
  // than 2^(40 - 64) units of 2^-126 (see the shift below).
  const int first = x.power - 1 > 1 ? x.power - 1 : 1;
  const Product256 product = MultiplyByTwoOverPi(x.significand, first);
  // The product's unit weighs 2^(power - first - 191) in y; in units of
  // 2^-126 that is a right shift of first + 191 - 126 - power, at least 64.
  const int shift = first + 191 - kReducedFractionBits - x.power;
  return FromQuarterTurns(ProductBits(product, shift));
}

// Returns the reduced argument of |x|.
ReducedArgument ReduceArgument(ExactReal6 x) {
  // Below 1/2 (and for zero) r is x itself, widened to 64 bits.
  constexpr int kWiden = 64 - 40;
  if (x.significand == 0 || x.power + 40 <= -1) {
    return {0, false, x.significand << kWiden, x.power - kWiden};
  }
  return ReduceLargeArgument(x);
}

std::uint64_t MultiplyFixed(std::uint64_t a, std::uint64_t b) {
  return static_cast<std::uint64_t>((Uint128{a} * b) >> kSeriesBits);
}

// r^2 in units of 2^-62; requires |r| < 1.
std::uint64_t SquareOf(const ReducedArgument& r) {
  if (r.mantissa == 0) return 0;
  const int shift = -(2 * r.power + kSeriesBits);
  assert(shift >= 0);
  if (shift >= 128) return 0;
  return static_cast<std::uint64_t>((Uint128{r.mantissa} * r.mantissa) >> shift);
}

// sin(r)/r = 1 - z/(2*3) (1 - z/(4*5) (1 - ...)), z = r^2 in units of 2^-62.
std::uint64_t SineOverArgument(std::uint64_t z) {
  std::uint64_t t = kSeriesOne;
  for (std::uint64_t k = kSeriesTerms; k >= 1; --k) t = kSeriesOne - MultiplyFixed(z, t) / ((2 * k) * (2 * k + 1));
  return t;
}

// cos(r) = 1 - z/(1*2) (1 - z/(3*4) (1 - ...)), z = r^2 in units of 2^-62.
std::uint64_t Cosine(std::uint64_t z) {
  std::uint64_t t = kSeriesOne;
  for (std::uint64_t k = kSeriesTerms; k >= 1; --k) t = kSeriesOne - MultiplyFixed(z, t) / ((2 * k - 1) * (2 * k));
  return t;
}

// Returns (-1)^negate * sin(quadrant * pi/2 + r).
Real6 SineInQuadrant(const ReducedArgument& r, int quadrant, bool negate) {
  const std::uint64_t z = SquareOf(r);
  const bool lowerHalf = (quadrant & 2) != 0;  // quadrants 2 and 3 negate
  if ((quadrant & 1) == 0) {
    const std::uint64_t sine = MultiplyFixed(r.mantissa, SineOverArgument(z));
    return RoundToReal6((r.negative != lowerHalf) != negate, sine, r.power);
  }
  return RoundToReal6(lowerHalf != negate, Cosine(z), -kSeriesBits);
}

}  // namespace

Real6 Real6Sin(Real6 x) {
  const ExactReal6 exact = ExactOfReal6(x);
  const ReducedArgument r = ReduceArgument(exact);
  return SineInQuadrant(r, r.quadrant, exact.negative);
}

Real6 Real6Cos(Real6 x) {
  // cos(x) = sin(x + pi/2), and cos(-x) = cos(x).
  const ReducedArgument r = ReduceArgument(ExactOfReal6(x));
  return SineInQuadrant(r, r.quadrant + 1, false);
}
