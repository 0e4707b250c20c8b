// NodeLinePattern: learning a node line's pattern, and the steps of the fast
// path too rare to be inline.
#include "textfiles/node_lines.h"

#include <emmintrin.h>

#include <cstring>

#include "textfiles/real_token.h"

namespace {

constexpr int kCarriageReturn = 13;
constexpr int kLineFeed = 10;
// 15 decimal digits are below 2^53, exact in a double.
constexpr int kMaxDoubleDigits = 15;
// A power-of-ten bias that no exponent of 3 digits brings back to the table.
constexpr int kBeyondPowers = 4096;

bool Bit(std::uint64_t mask, int i) { return ((mask >> i) & 1) != 0; }

// 10^n; requires 0 <= n <= 18.
std::int64_t TenTo(int n) {
  std::int64_t power = 1;
  while (n-- > 0) power *= 10;
  return power;
}

// The other sign allowed at character i of a classified line of length
// characters, all of whose numbers are plain, or the character itself: a
// number's sign flips between a blank and '-' where it starts the line or
// follows a separator and a digit follows (a blank there only separates,
// and then one more token begins with '-'), an exponent's between '+' and
// '-'. Either way every token stays plain and in its place.
char FlippedSign(const char* line, int length, const LineClasses& classes, int i) {
  const char c = line[i];
  if (i + 1 >= length || !Bit(classes.digits, i + 1)) return c;
  if (i == 0 || Bit(classes.separators, i - 1)) {
    if (c == ' ') return '-';
    if (c == '-') return ' ';
  } else if (line[i - 1] == 'E' || line[i - 1] == 'e') {
    if (c == '+') return '-';
    if (c == '-') return '+';
  }
  return c;
}

// Where the kept number's digits lie in a line of shape (kept), for the
// 16-byte multiply-adds of KeptDigits; false when its digits and point
// take more than 16 bytes.
bool PlaceDigits(const ShortLineShape& shape, std::size_t& digitsAt, std::int16_t (&weight)[16], std::int16_t (&groupScale)[8],
                 std::int64_t& halfScale) {
  constexpr int kWindow = 16;
  constexpr int kGroup = 4;
  const int start = shape.integerStart;
  const int fractionEnd = shape.fractionStart + shape.fractionDigits;
  const int end = shape.fractionDigits > 0 ? fractionEnd : shape.integerStart + shape.integerDigits;
  if (end - start > kWindow) return false;
  digitsAt = static_cast<std::size_t>(start);
  int inGroup[kWindow / kGroup] = {};
  for (int k = kWindow - 1; k >= 0; --k) {
    const int p = start + k;
    const bool digit = (p < shape.integerStart + shape.integerDigits) || (p >= shape.fractionStart && p < fractionEnd);
    weight[k] = 0;
    if (digit) weight[k] = static_cast<std::int16_t>(TenTo(inGroup[k / kGroup]++));
  }
  for (std::int16_t& scale : groupScale) scale = 0;
  groupScale[0] = static_cast<std::int16_t>(TenTo(inGroup[1]));
  groupScale[1] = 1;
  groupScale[2] = static_cast<std::int16_t>(TenTo(inGroup[3]));
  groupScale[3] = 1;
  halfScale = TenTo(inGroup[2] + inGroup[3]);
  return true;
}

}  // namespace

void NodeLinePattern::Learn(const char* line, std::size_t span, int column, const ShortLineShape& shape) {
  // A short line ended by its first CR and an LF, without the end-of-file
  // mark, whose numbers are the plain ones of shape: each of them valid
  // whatever its digits, and no separator before the CR (shape has none).
  const int length = static_cast<int>(span) - 2;
  if (length < 0 || line[length] != kCarriageReturn || line[length + 1] != kLineFeed ||
      std::memchr(line, kCarriageReturn, static_cast<std::size_t>(length)) != nullptr) {
    return;
  }
  const LineClasses classes = ClassifyLine(line);
  const std::uint64_t inSpan = span == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << span) - 1;
  if ((classes.marks & inSpan) != 0 || !FitsShortLineShape(line, length, classes, column, shape)) return;
  NodeLinePattern node{};
  if (shape.kept && !PlaceDigits(shape, node.digitsAt, node.weight, node.groupScale, node.halfScale)) return;
  for (int i = 0; i < static_cast<int>(kSpan); ++i) {
    const char c = line[i];
    const char flipped = i < length ? FlippedSign(line, length, classes, i) : c;
    if (i >= static_cast<int>(span)) {
      node.limit[i] = '\xFF';
    } else if (Bit(classes.digits, i)) {
      node.base[i] = '0';
      node.limit[i] = 9;
    } else {
      node.base[i] = c;
      node.flip[i] = static_cast<char>(c ^ flipped);
    }
  }
  node.span = span;
  node.column = column;
  node.halfScaleAsDouble = static_cast<double>(node.halfScale);
  const std::size_t lineEnd = static_cast<std::size_t>(length);  // the CR
  if (!shape.kept) {
    // No digits (all weights 0), no exponent (mask 0), power 0: 0.
    node.signAt = node.exponentSignAt = lineEnd;
    node.powerBias = node.doublePowerBias = kMaxExactPower;
    node.exactInDouble = true;
    *this = node;
    TakeSigns(line);
    return;
  }
  // A sign's place when it may flip or is '-', else a byte that is never '-'.
  const auto signByte = [&node](int i, bool negative) {
    return i >= 0 && (node.flip[i] != 0 || negative) ? static_cast<std::size_t>(i) : node.digitsAt;
  };
  node.signAt = signByte(shape.integerStart - 1, shape.negative);
  node.exponentSignAt = shape.exponentDigits > 0 ? signByte(shape.exponentStart - 1, shape.negativeExponent)
                                                  : node.digitsAt;
  node.powerBias = kMaxExactPower - shape.fractionDigits;
  node.exactInDouble = shape.integerDigits + shape.fractionDigits <= kMaxDoubleDigits;
  node.doublePowerBias = node.exactInDouble ? node.powerBias : kBeyondPowers;
  node.exponentAt = node.digitsAt;
  if (shape.exponentDigits > 0) {
    // The digits end at byte 1; at least "1E" stands before them.
    node.exponentAt = static_cast<std::size_t>(shape.exponentStart + shape.exponentDigits - 2);
    node.exponentMask = shape.exponentDigits == 1 ? 0x0F00 : 0x0F0F;
  }
  if (shape.exponentDigits == 3) {
    const int first = shape.exponentStart;
    if (line[first] != '0') return;  // a power beyond the exact ones: read slowly
    node.limit[first] = 0;
  }
  *this = node;
  TakeSigns(line);
}

bool NodeLinePattern::FitsWithOtherSigns(const char* line) {
  __m128i misfit = _mm_setzero_si128();
  for (std::size_t offset = 0; offset < kSpan; offset += 16) {
    const auto at = [offset](const char* bytesOf) {
      return _mm_load_si128(reinterpret_cast<const __m128i*>(bytesOf + offset));
    };
    const __m128i flips = at(flip);
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    const __m128i bytes = _mm_min_epu8(raw, _mm_xor_si128(raw, flips));
    const __m128i lesser = _mm_min_epu8(at(base), _mm_xor_si128(at(base), flips));
    misfit = _mm_or_si128(misfit, _mm_subs_epu8(_mm_sub_epi8(bytes, lesser), at(limit)));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(misfit, _mm_setzero_si128())) != 0xFFFF) return false;
  TakeSigns(line);
  return true;
}

void NodeLinePattern::TakeSigns(const char* line) {
  // The line's byte where a sign may flip, base's elsewhere.
  for (std::size_t offset = 0; offset < kSpan; offset += 16) {
    __m128i* const baseBytes = reinterpret_cast<__m128i*>(base + offset);
    const __m128i fixed =
        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(flip + offset)), _mm_setzero_si128());
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    _mm_store_si128(baseBytes,
                    _mm_or_si128(_mm_and_si128(fixed, _mm_load_si128(baseBytes)), _mm_andnot_si128(fixed, raw)));
  }
  sign = static_cast<std::uint64_t>(line[signAt] == '-') << 63;
  exponentNegation = line[exponentSignAt] == '-' ? -1 : 0;
}

bool NodeLinePattern::KeptValueBeyondDoubles(const char* line, double& value) const {
  if (exactInDouble) return false;  // a power of ten beyond the exact ones
  const unsigned index = KeptPowerIndex(line, powerBias);
  if (index > 2 * kMaxExactPower) return false;
  value = KeptValueInWorkingPrecision(line, index);
  return true;
}

double NodeLinePattern::KeptValueInWorkingPrecision(const char* line, unsigned index) const {
  const long double digits = static_cast<long double>(KeptDigits(line));
  const long double power = kPowersOfTen[index];
  const double stored = StoredDouble(index < kMaxExactPower ? digits / power : digits * power);
  return sign != 0 ? -stored : stored;
}
