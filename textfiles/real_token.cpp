// Plain decimal tokens: one scan, then either only the checks that can fail
// or Clinger's one correctly rounded operation.
#include "textfiles/real_token.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numtext/numtext.h"
#include "real6/stored_double.h"

namespace {

// The decimal exponents ParseReal accepts.
constexpr int kMaxExponent = 4998;
// A value below 10^4932 stays below the largest long double (about
// 1.19E+4932) after rounding, so it cannot overflow.
constexpr int kMaxSafeMagnitude = 4932;
// At most 4 exponent digits here: enough for every accepted exponent.
constexpr int kMaxExponentDigits = 4;
// Any 3 digits make an exponent within range that cannot overflow.
constexpr int kMaxPlainExponentDigits = 3;
// 19 decimal digits always fit 64 bits; 10^0 .. 10^22 are exact doubles
// (5^22 < 2^53), and exact in the working precision.
constexpr int kMaxExactDigits = 19;
constexpr int kMaxExactPowerOfTen = 22;
constexpr unsigned char kLastSeparator = 32;

struct PowersOfTen {
  double value[kMaxExactPowerOfTen + 1];
  constexpr PowersOfTen() : value() {
    value[0] = 1;
    for (int i = 1; i <= kMaxExactPowerOfTen; ++i) value[i] = value[i - 1] * 10;
  }
};
constexpr PowersOfTen kPowersOfTen;

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= kLastSeparator; }
int Digit(char c) { return c - '0'; }

// Any token ParseReal must decide.
RealToken GeneralToken(const char* start, std::size_t capacity, bool keep) {
  const char* end = start;
  while (!IsSeparator(*end)) ++end;
  const std::size_t length = std::min(static_cast<std::size_t>(end - start), capacity);
  const RealParse parsed = ParseReal(std::string_view(start, length));
  const bool valid = parsed.errorPos == 0;
  return {end, valid, false, keep && valid ? Real6ToDouble(ToReal6(parsed.value)) : 0.0};
}

// Both operands exact: one operation rounds once, correctly, in the working
// precision (the x87 precision control at 64 bits, as on Linux), as
// ParseReal's own fast path does. Requires |power| <= 22.
double StoredValue(bool negative, std::uint64_t digits, int power) {
  const long double exact = static_cast<long double>(digits);
  const long double magnitude =
      power >= 0 ? exact * kPowersOfTen.value[power] : exact / kPowersOfTen.value[-power];
  const double stored = StoredDouble(magnitude);
  return negative ? -stored : stored;
}

// The parts of [sign] digits [. digits] [E|e [sign] digits] once scanned.
struct ScannedReal {
  bool negative;
  std::uint64_t digits;  // the digits as one integer: exact up to 19 of them
  int integerDigits;
  int fractionDigits;
  int exponent;
};

// The checks of ParseReal on a scanned token ending at end, and with keep
// its value; ParseReal decides where these cannot.
RealToken Checked(const char* start, const char* end, const ScannedReal& r, std::size_t capacity, bool keep) {
  if (static_cast<std::size_t>(end - start) > capacity) return GeneralToken(start, capacity, keep);
  if (r.exponent < -kMaxExponent || r.exponent > kMaxExponent) return {end, false, false, 0.0};
  if (r.integerDigits + r.exponent > kMaxSafeMagnitude) return GeneralToken(start, capacity, keep);
  if (!keep) return {end, true, false, 0.0};
  const int power = r.exponent - r.fractionDigits;
  if (r.integerDigits + r.fractionDigits > kMaxExactDigits || power < -kMaxExactPowerOfTen ||
      power > kMaxExactPowerOfTen) {
    return GeneralToken(start, capacity, keep);
  }
  return {end, true, false, StoredValue(r.negative, r.digits, power)};
}

// The number of digits from character at on: the line's CR ends every run.
int DigitRun(std::uint64_t digits, int at) { return __builtin_ctzll(~(digits >> at)); }

std::uint64_t DigitsValue(std::uint64_t value, const char* p, int count) {
  for (const char* const end = p + count; p != end; ++p) value = value * 10 + static_cast<std::uint64_t>(Digit(*p));
  return value;
}

// The 16 bits of a comparison's bytes, at bit offset.
std::uint64_t Bits(__m128i compared, int offset) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(compared))) << offset;
}

// ScanClassifiedToken, inline for the loop of ScanShortLine.
// Where a token's parts lie in its line, as a ShortLineShape keeps them.
void RecordPlaces(ShortLineShape& shape, int start, int end, bool negative, bool negativeExponent, int integerStart,
                  int integerDigits, int fractionStart, int fractionDigits, int exponentStart, int exponentDigits) {
  shape.kept = true;
  shape.tokenStart = start;
  shape.tokenEnd = end;
  shape.negative = negative;
  shape.negativeExponent = negativeExponent;
  shape.integerStart = integerStart;
  shape.integerDigits = integerDigits;
  shape.fractionStart = fractionStart;
  shape.fractionDigits = fractionDigits;
  shape.exponentStart = exponentStart;
  shape.exponentDigits = exponentDigits;
}

// ScanClassifiedToken, inline for the loop of ScanShortLine; with places,
// also where the token's parts lie.
inline RealToken ClassifiedToken(const char* line, const LineClasses& classes, int start, int end, bool keep,
                                 ShortLineShape* places = nullptr) {
  const char* const token = line + start;
  ScannedReal r{false, 0, 0, 0, 0};
  int p = start;
  if (line[p] == '+' || line[p] == '-') r.negative = line[p++] == '-';
  const int integerStart = p;
  r.integerDigits = DigitRun(classes.digits, p);
  p += r.integerDigits;
  int fractionStart = p;
  if (line[p] == '.') {
    fractionStart = ++p;
    r.fractionDigits = DigitRun(classes.digits, p);
    p += r.fractionDigits;
  } else if (r.integerDigits == 0) {
    return GeneralToken(token, kShortLine, keep);
  }
  int exponentDigits = 0;
  int exponentStart = p;
  bool negativeExponent = false;
  if (line[p] == 'E' || line[p] == 'e') {
    ++p;
    if (line[p] == '+' || line[p] == '-') negativeExponent = line[p++] == '-';
    exponentStart = p;
    exponentDigits = DigitRun(classes.digits, p);
    if (exponentDigits == 0 || exponentDigits > kMaxExponentDigits) return GeneralToken(token, kShortLine, keep);
    r.exponent = static_cast<int>(DigitsValue(0, line + p, exponentDigits));
    if (negativeExponent) r.exponent = -r.exponent;
    p += exponentDigits;
  }
  if (p != end) return GeneralToken(token, kShortLine, keep);
  if (keep && r.integerDigits + r.fractionDigits <= kMaxExactDigits) {
    r.digits = DigitsValue(DigitsValue(0, line + integerStart, r.integerDigits), line + fractionStart,
                           r.fractionDigits);
  }
  RealToken result = Checked(token, line + end, r, kShortLine, keep);
  result.plain = result.valid && exponentDigits <= kMaxPlainExponentDigits;
  if (places != nullptr) {
    RecordPlaces(*places, start, end, r.negative, negativeExponent, integerStart, r.integerDigits, fractionStart,
                 r.fractionDigits, exponentStart, exponentDigits);
  }
  return result;
}

constexpr std::uint64_t kPowersOfTenInteger[kMaxExactDigits + 1] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
    1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
    1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL,
    10000000000000000000ULL};

// The value of up to 8 digits at p from a 64-bit load (the first digit in
// the lowest byte) moved to its top: pairs, fours and eights combined by
// three multiplications. Reads 8 bytes.
std::uint64_t ChunkAt(const char* p, int count) {
  std::uint64_t chunk;
  std::memcpy(&chunk, p, sizeof chunk);
  chunk = (chunk & 0x0F0F0F0F0F0F0F0FULL) << (8 * (8 - count));
  chunk = (chunk * 2561) >> 8;
  chunk = ((chunk & 0x00FF00FF00FF00FFULL) * 6553601) >> 16;
  return ((chunk & 0x0000FFFF0000FFFFULL) * 42949672960001ULL) >> 32;
}

// The value of count decimal digits at p: the first count % 8 one by one
// when they are few, then 8 at a time. Reads up to 7 bytes beyond them.
std::uint64_t DigitsAt(const char* p, int count) {
  constexpr int kOneByOne = 3;
  const int head = count % 8;
  std::uint64_t value = 0;
  if (head <= kOneByOne) {
    for (int k = 0; k < head; ++k) value = value * 10 + static_cast<std::uint64_t>(Digit(p[k]));
  } else {
    value = ChunkAt(p, head);
  }
  for (p += head, count -= head; count > 0; count -= 8, p += 8) value = value * 100000000 + ChunkAt(p, 8);
  return value;
}

// The kept number of a line of the remembered shape, from its places.
RealToken KnownToken(const char* line, const LineClasses& classes, const ShortLineShape& shape) {
  const int digits = shape.integerDigits + shape.fractionDigits;
  const int exponent = static_cast<int>(DigitsAt(line + shape.exponentStart, shape.exponentDigits));
  const int power = (shape.negativeExponent ? -exponent : exponent) - shape.fractionDigits;
  if (digits > kMaxExactDigits || power < -kMaxExactPowerOfTen || power > kMaxExactPowerOfTen) {
    return ClassifiedToken(line, classes, shape.tokenStart, shape.tokenEnd, true);
  }
  const std::uint64_t value = DigitsAt(line + shape.integerStart, shape.integerDigits) *
                                  kPowersOfTenInteger[shape.fractionDigits] +
                              DigitsAt(line + shape.fractionStart, shape.fractionDigits);
  return {nullptr, true, true, StoredValue(shape.negative, value, power)};
}

}  // namespace

RealToken ScanRealToken(const char* p, std::size_t capacity, bool keep) {
  // [sign] digits [. digits] [E|e [sign] 1 to 4 digits], then a separator;
  // anything else goes to ParseReal.
  const char* const start = p;
  ScannedReal r{false, 0, 0, 0, 0};
  if (*p == '+' || *p == '-') r.negative = *p++ == '-';
  const char* const integerStart = p;
  for (; IsDigit(*p); ++p) r.digits = r.digits * 10 + static_cast<std::uint64_t>(Digit(*p));  // wraps unused
  r.integerDigits = static_cast<int>(p - integerStart);
  if (*p == '.') {
    const char* const fractionStart = ++p;
    for (; IsDigit(*p); ++p) r.digits = r.digits * 10 + static_cast<std::uint64_t>(Digit(*p));
    r.fractionDigits = static_cast<int>(p - fractionStart);
  } else if (r.integerDigits == 0) {
    return GeneralToken(start, capacity, keep);
  }
  if (*p == 'E' || *p == 'e') {
    ++p;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
    const char* const exponentStart = p;
    for (; IsDigit(*p) && p - exponentStart < kMaxExponentDigits; ++p) r.exponent = r.exponent * 10 + Digit(*p);
    if (p == exponentStart) return GeneralToken(start, capacity, keep);
    if (negativeExponent) r.exponent = -r.exponent;
  }
  if (!IsSeparator(*p)) return GeneralToken(start, capacity, keep);
  return Checked(start, p, r, capacity, keep);
}

LineClasses ClassifyLine(const char* line) {
  // Unsigned byte comparisons through the minimum: b <= n exactly when
  // min(b, n) == b.
  const __m128i lastSeparator = _mm_set1_epi8(32);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i mark = _mm_set1_epi8(26);
  LineClasses classes{0, 0, 0};
  for (int offset = 0; offset < kShortLine; offset += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    const __m128i digit = _mm_sub_epi8(bytes, zero);
    classes.separators |= Bits(_mm_cmpeq_epi8(_mm_min_epu8(bytes, lastSeparator), bytes), offset);
    classes.digits |= Bits(_mm_cmpeq_epi8(_mm_min_epu8(digit, nine), digit), offset);
    classes.marks |= Bits(_mm_cmpeq_epi8(bytes, mark), offset);
  }
  return classes;
}

namespace {

// True when a and b (64 readable bytes each) hold the same characters at
// every position whose bit is set.
bool SameCharactersAt(const char* a, const char* b, std::uint64_t positions) {
  std::uint64_t same = 0;
  for (int offset = 0; offset < kShortLine; offset += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + offset));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + offset));
    same |= Bits(_mm_cmpeq_epi8(x, y), offset);
  }
  return (positions & ~same) == 0;
}

}  // namespace

RealToken ScanClassifiedToken(const char* line, const LineClasses& classes, int start, int end, bool keep) {
  return ClassifiedToken(line, classes, start, end, keep);
}

bool FitsShortLineShape(const char* line, int length, const LineClasses& classes, int column, const ShortLineShape& shape) {
  const std::uint64_t inLine = (std::uint64_t{1} << length) - 1;
  const std::uint64_t separators = classes.separators & inLine;
  const std::uint64_t digits = classes.digits & inLine;
  return length == shape.length && column == shape.column && separators == shape.separators &&
         digits == shape.digits && SameCharactersAt(line, shape.text, inLine & ~separators & ~digits);
}

ShortLine ScanShortLine(const char* line, int length, const LineClasses& classes, int column, ShortLineShape& shape) {
  if (FitsShortLineShape(line, length, classes, column, shape)) {
    return {length, true, shape.kept ? KnownToken(line, classes, shape).value : 0.0};
  }
  const std::uint64_t inLine = (std::uint64_t{1} << length) - 1;
  const std::uint64_t separators = classes.separators & inLine;
  const std::uint64_t digits = classes.digits & inLine;
  // Tokens are the runs of characters above 32, the CR ending the last one.
  ShortLineShape seen;
  double value = 0;
  bool plain = true;
  int count = 0;
  for (std::uint64_t tokens = inLine & ~separators; tokens != 0;) {
    const int start = __builtin_ctzll(tokens);
    const int end = start + __builtin_ctzll(~(tokens >> start));
    tokens &= ~((std::uint64_t{1} << end) - 1);
    const bool keep = ++count == column;
    const RealToken token = ClassifiedToken(line, classes, start, end, keep, keep ? &seen : nullptr);
    if (keep) value = token.value;
    plain = plain && token.plain;
    if (!token.valid) return {end, false, value};
  }
  if (plain) {
    seen.length = length;
    seen.separators = separators;
    seen.digits = digits;
    std::memcpy(seen.text, line, kShortLine);
    seen.column = column;
    shape = seen;
  }
  return {length, true, value};
}
