// Conversions between the working precision and Real6.
#include <bit>
#include <cstring>

#include "real6/extended_bits.h"
#include "real6/real6.h"
#include "real6/real6_bits.h"
#include "real6/stored_double.h"

namespace {

constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
// The 64-bit significand keeps its 40 leading bits: 24 are dropped.
constexpr int kDroppedBits = 64 - 40;
// Binary exponents (value in [2^e, 2^(e+1))) a Real6 can hold: 1 - 129 .. 255 - 129.
constexpr int kLowestExponent = 1 - kReal6Bias;
constexpr int kHighestExponent = 255 - kReal6Bias;

}  // namespace

Real6 ToReal6(long double x) {
  const ExtendedBits bits = BitsOfExtended(x);
  const bool negative = (bits.signExponent & 0x8000) != 0;
  const int biased = bits.signExponent & kExtendedExponentMask;
  if (biased == kExtendedExponentMask) {
    // Infinity has only the integer bit set; everything else there is a NaN.
    return bits.significand == kIntegerBit ? LargestReal6(negative) : kReal6Zero;
  }
  // Zero, denormals (far below 2^-128) and the invalid unnormals.
  if ((bits.significand & kIntegerBit) == 0) return kReal6Zero;
  int exponent = biased - kExtendedBias;
  if (exponent < kLowestExponent) return kReal6Zero;
  const std::uint64_t kept = RoundSignificandAtBit40(bits.significand, kDroppedBits, exponent);
  if (exponent > kHighestExponent) return LargestReal6(negative);
  return PackReal6(negative, exponent + kReal6Bias, kept);
}

long double FromReal6(Real6 r) {
  const Real6Parts parts = UnpackReal6(r);
  if (parts.exponent == 0) return 0.0L;
  ExtendedBits bits;
  bits.significand = parts.significand << kDroppedBits;
  bits.signExponent = static_cast<std::uint16_t>(parts.exponent - kReal6Bias + kExtendedBias);
  if (parts.negative) bits.signExponent |= 0x8000;
  return ExtendedFromBits(bits);
}

// Every Real6 value is a normal double: 40 significant bits, binary
// exponents -128 .. 126.
namespace {

constexpr int kDoubleBias = 1023;
constexpr int kDoubleFractionBits = 52;
constexpr std::uint64_t kDoubleFractionMask = (std::uint64_t{1} << kDoubleFractionBits) - 1;
constexpr int kUnusedDoubleBits = kDoubleFractionBits - kReal6FractionBits;  // 13

}  // namespace

double Real6ToDouble(Real6 r) {
  const Real6Parts parts = UnpackReal6(r);
  if (parts.exponent == 0) return 0.0;
  const std::uint64_t exponent = static_cast<std::uint64_t>(parts.exponent - kReal6Bias + kDoubleBias);
  const std::uint64_t fraction = (parts.significand & (kReal6Hidden - 1)) << kUnusedDoubleBits;
  const std::uint64_t sign = parts.negative ? std::uint64_t{1} << 63 : 0;
  return std::bit_cast<double>(sign | (exponent << kDoubleFractionBits) | fraction);
}

namespace {

// The image of Real6FromDouble(x) (byte 0 lowest).
std::uint64_t Real6ImageOfDouble(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  const int exponent = static_cast<int>((bits >> kDoubleFractionBits) & 0x7FF) - kDoubleBias;
  const std::uint64_t unused = bits & ((std::uint64_t{1} << kUnusedDoubleBits) - 1);
  // Already a Real6 value: only repacked.
  if (unused == 0 && exponent >= kLowestExponent && exponent <= kHighestExponent) {
    const std::uint64_t fraction = (bits & kDoubleFractionMask) >> kUnusedDoubleBits;
    return static_cast<std::uint64_t>(exponent + kReal6Bias) | (fraction << 8) | ((bits >> 63) << 47);
  }
  return Real6Image(ToReal6(static_cast<long double>(x)));
}

// Real6FromDouble(x) into out, which it writes in two pieces: a 6-byte
// record returned by value tends to be stored byte by byte and loaded back
// whole, a load that cannot take its bytes from those stores and stalls.
void StoreReal6(Real6& out, double x) {
  const std::uint64_t image = Real6ImageOfDouble(x);
  const std::uint32_t low = static_cast<std::uint32_t>(image);
  const std::uint16_t high = static_cast<std::uint16_t>(image >> 32);
  std::memcpy(out.bytes, &low, sizeof low);
  std::memcpy(out.bytes + sizeof low, &high, sizeof high);
}

}  // namespace

Real6 Real6FromDouble(double x) {
  Real6 r;
  StoreReal6(r, x);
  return r;
}

double StoredDoubleOutsideFastRange(long double x) { return Real6ToDouble(ToReal6(x)); }
