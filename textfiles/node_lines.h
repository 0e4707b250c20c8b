// The fast path of a grid's node lines, for the loops that read a whole grid
// (the contour run, the grid scans before it): a line of the pattern learnt
// from an earlier one is taken inline, in a few SSE2 comparisons, and its
// kept number converted from its known places; any other line goes the exact
// path, TextReader::ReadNodeLineExact, which learns the pattern again.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "real6/stored_double.h"
#include "textfiles/textfiles.h"

// A node line learnt whole, CR LF included, when the reader's ShortLineShape
// (all numbers plain) fits it. Byte i of a line of the same pattern, i <
// span, less base[i], is at most limit[i] (as unsigned bytes): a digit where
// digits go, the line's own character elsewhere, except at a sign that may
// flip: a blank or '-' that starts the line or follows a separator and
// stands before a digit, or '+' or '-' between an exponent letter and a
// digit. There base[i] is the sign of the last line that fitted (most lines
// have the signs of the one before), and either of the pair fits: flip[i] is
// the xor of the two (0 elsewhere), and the lesser of a byte and the byte
// xor flip[i] is the pair's lesser for either of the two and for no other
// byte. A 3-digit exponent's first digit must be 0 (any other gives a power
// of ten beyond the exact ones).
// A line that fits therefore holds the same tokens in the same places, each
// plain whatever its digits and those signs, and its CR LF right behind the
// last: the remembered ShortLineShape holds for it, only its kept number
// needs reading, and SkipLine would end right after its LF.
struct NodeLinePattern {
  static constexpr std::size_t kSpan = 64;      // a line of at most 62 characters and its CR LF
  static constexpr int kDigitWindow = 16;       // the kept number's digits and point lie within
  // The 64 bytes compared, and the 16 from the kept number's first digit.
  static constexpr std::size_t kReadable = kSpan + kDigitWindow;
  // No column a caller can give: nothing learnt.
  static constexpr std::int64_t kNoColumn = INT64_MIN;

  alignas(16) char base[kSpan];   // 0 from span on
  alignas(16) char limit[kSpan];  // 9 at a digit, else 0; 0xFF from span on: anything goes
  alignas(16) char flip[kSpan];
  std::int64_t column = kNoColumn;
  std::size_t span = 0;
  // The number at column, of these parts; a line without one reads as
  // 0 through the same steps: no digits, no exponent, power 0.
  // A byte of the line that is '-' exactly when the number is negative:
  // its sign, or where that cannot be '-' (no sign), its first byte (a
  // line without the number: its CR).
  std::size_t signAt = 0;
  std::size_t exponentSignAt = 0;  // likewise for its exponent
  // Those of base: the sign bit of the number's double, and 0 for a
  // positive exponent, -1 for a negative one.
  std::uint64_t sign = 0;
  int exponentNegation = 0;
  // kMaxExactPower less the count of fraction digits: the power of ten
  // of the number, as an index of kPowersOfTen, is this plus the exponent.
  int powerBias = 0;
  bool exactInDouble = false;  // at most 15 digits, below 2^53
  // powerBias, or without exactInDouble one that puts every index beyond
  // the table (and the number out of the inline steps).
  int doublePowerBias = 0;
  // The digits of the number as one integer (at most 15 of them, with the
  // point, or 16) from the 16 bytes at digitsAt, in four groups of 4
  // bytes: weight[k] is the place value of byte k within its group (0 for
  // a byte that is no digit of it), so that group g is at most 9999;
  // groupScale the place values of groups 0 and 2 over groups 1 and 3,
  // halfScale that of the first two groups over the last two.
  std::size_t digitsAt = 0;
  alignas(16) std::int16_t weight[kDigitWindow] = {};
  alignas(16) std::int16_t groupScale[8] = {};
  std::int64_t halfScale = 0;
  double halfScaleAsDouble = 0;
  // The exponent's last two digits in the 2 bytes at exponentAt, or its
  // only one in the second; exponentMask keeps their low 4 bits only (0
  // when the number has no exponent).
  std::size_t exponentAt = 0;
  std::uint16_t exponentMask = 0;

  // Becomes the pattern of the span bytes at line (a line with its CR LF,
  // just read by TextReader::ReadNodeLineExact for column) when shape (all
  // numbers plain) fits them; stays as it was otherwise.
  void Learn(const char* line, std::size_t span, int column, const ShortLineShape& shape);

  // Requires kSpan readable bytes from line. Where its signs are not
  // those of base, the line may still fit: then they become base's.
  bool Fits(const char* line) {
    const __m128i misfit = _mm_or_si128(_mm_or_si128(BytesMisfit(line, 0), BytesMisfit(line, 16)),
                                        _mm_or_si128(BytesMisfit(line, 32), BytesMisfit(line, 48)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(misfit, _mm_setzero_si128())) == 0xFFFF || FitsWithOtherSigns(line);
  }

  // 10^0 .. 10^22 are exact doubles (5^22 < 2^53); kPowersOfTen[i] is
  // 10^|i - kMaxExactPower|.
  static constexpr int kMaxExactPower = 22;
  static constexpr double kPowersOfTen[2 * kMaxExactPower + 1] = {
      1e22, 1e21, 1e20, 1e19, 1e18, 1e17, 1e16, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9,  1e8,
      1e7,  1e6,  1e5,  1e4,  1e3,  1e2,  1e1,  1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

  // The kept number of a line that fits, as TextReader::ReadColumn gives it;
  // false for a power of ten beyond the exact ones, which ParseReal decides.
  // digits * 10^power as ParseReal gives it, stored: both operands exact,
  // one operation rounds once, correctly (Clinger), in the working
  // precision, to x; then rounded at bit 40. When digits and 10^power are
  // exact doubles, the same operation on doubles gives q, which differs
  // from x by less than one unit of q's last bit (half a unit from the
  // exact value, and x less than 2^-11 of one): the 13 bits of q below its
  // 40 then round as those of x do unless they are exactly half, where x
  // may lie on either side; CutAtBit40 rounds the others (a carry into the
  // exponent is the next binade). With at most 15 digits and |power| <= 22,
  // q is 0 or lies from 10^-22 to 10^37, where StoredDouble only rounds at
  // bit 40 (0 stays 0).
  bool KeptValue(const char* line, double& value) const {
    const unsigned index = KeptPowerIndex(line, doublePowerBias);
    if (index > 2 * kMaxExactPower) return KeptValueBeyondDoubles(line, value);
    const double digits = KeptDigitsAsDouble(line);
    const double q = index < kMaxExactPower ? digits / kPowersOfTen[index] : digits * kPowersOfTen[index];
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if (((bits + kHalfBelow40) & kBitsBelow40) == 0) {  // exactly half
      value = KeptValueInWorkingPrecision(line, index);
      return true;
    }
    value = std::bit_cast<double>(CutAtBit40(bits, kHalfBelow40) | sign);
    return true;
  }

 private:
  // Bytes offset .. offset + 15 of line: 0 where the pattern allows the
  // byte with the signs of base.
  __m128i BytesMisfit(const char* line, std::size_t offset) const {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + offset));
    const __m128i baseBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(base + offset));
    const __m128i limitBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(limit + offset));
    return _mm_subs_epu8(_mm_sub_epi8(bytes, baseBytes), limitBytes);
  }
  // Fits where the signs differ from base's.
  [[gnu::noinline]] bool FitsWithOtherSigns(const char* line);
  // Takes the signs of line (which fits) into base and what follows from
  // them.
  void TakeSigns(const char* line);

  // The kept number's digits, of a line that fits, in two parts: lanes 0
  // and 1 hold the values of the first and the last two groups. Each
  // multiply-add of 16-bit parts stays within 16 bits where it is packed
  // again: pairs at most 9 * 1000 + 9 * 100, groups 9999; the two halves at
  // most 9999 * 10^4 + 9999 < 2^31. A byte that is no digit (less '0' any
  // of 0 .. 255) has weight 0.
  __m128i KeptDigitHalves(const char* line) const {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + digitsAt));
    const __m128i bytes = _mm_sub_epi8(raw, _mm_set1_epi8('0'));
    const __m128i noByte = _mm_setzero_si128();
    const __m128i* const weights = reinterpret_cast<const __m128i*>(weight);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bytes, noByte), _mm_load_si128(weights));
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bytes, noByte), _mm_load_si128(weights + 1));
    const __m128i groups = _mm_madd_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(1));
    return _mm_madd_epi16(_mm_packs_epi32(groups, groups),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(groupScale)));
  }
  // The digits as one integer.
  std::int64_t KeptDigits(const char* line) const {
    const __m128i halves = KeptDigitHalves(line);
    const std::int64_t first = _mm_cvtsi128_si32(halves);
    const std::int64_t second = _mm_cvtsi128_si32(_mm_shuffle_epi32(halves, 1));
    return first * halfScale + second;
  }
  // The same as a double; exact for at most 15 digits (below 2^53: both
  // the product and the sum are exact).
  double KeptDigitsAsDouble(const char* line) const {
    const __m128d halves = _mm_cvtepi32_pd(KeptDigitHalves(line));
    return _mm_cvtsd_f64(halves) * halfScaleAsDouble + _mm_cvtsd_f64(_mm_unpackhi_pd(halves, halves));
  }
  // The kept number's exponent, of a line that fits: of its last digits d0
  // d1 (a leading one 0) times 0x0A01, byte 1 holds 10 * d0 + d1 (at most
  // 99, no carry).
  int KeptExponent(const char* line) const {
    std::uint16_t digits;
    __builtin_memcpy(&digits, line + exponentAt, sizeof digits);
    return static_cast<int>(((static_cast<std::uint32_t>(digits & exponentMask) * 0x0A01) >> 8) & 0xFF);
  }
  // The kept number's power of ten as an index of kPowersOfTen, from bias.
  unsigned KeptPowerIndex(const char* line, int bias) const {
    const int exponent = KeptExponent(line);
    return static_cast<unsigned>(bias + ((exponent ^ exponentNegation) - exponentNegation));
  }
  // KeptValue where the index is beyond the table: for 16 digits, the
  // value through the working precision when the true power lies within;
  // false otherwise.
  [[gnu::noinline]] bool KeptValueBeyondDoubles(const char* line, double& value) const;
  // The kept number of a line that fits, its power of ten at index of
  // kPowersOfTen, through the working precision: for 16 digits, and where
  // the double's quotient lies at half a unit of bit 40.
  [[gnu::noinline]] double KeptValueInWorkingPrecision(const char* line, unsigned index) const;
};

inline NodeLinePattern& TextReader::NodePattern() {
  // The reader holds the pattern's bytes and never destroys it.
  static_assert(sizeof(NodeLinePattern) == kNodePatternSize && alignof(NodeLinePattern) == 16);
  static_assert(std::is_trivially_destructible_v<NodeLinePattern>);
  return *std::launder(reinterpret_cast<NodeLinePattern*>(nodePattern_));
}

// The node lines of the grid that reader reads.
class NodeLineReader {
 public:
  explicit NodeLineReader(TextReader& reader) : reader_(reader) {}

  // reader.ReadNodeLineExact(column): the same value, pending error and
  // position afterwards, whatever the line holds; a line of the pattern
  // learnt is taken by ReadFast, inline, with no call but the pending-error
  // check.
  double Read(int column) {
    double value;
    if (ReadFast(column, value)) return value;
    return reader_.ReadNodeLineExact(column);
  }
  // The fast path alone, for a line of the pattern learnt (the case that
  // can neither fail nor set an error): true with its value, the line read;
  // false, having read nothing, where the exact path must decide. Taken
  // when the line fits with kReadable bytes in the buffer and nothing is
  // pending.
  bool ReadFast(int column, double& value) {
    NodeLinePattern& node = reader_.NodePattern();
    if (column != node.column || reader_.end_ - reader_.pos_ < NodeLinePattern::kReadable) return false;
    const char* const line = reader_.buffer_ + reader_.pos_;
    if (!node.Fits(line) || PendingIoError() != 0) return false;
    if (!node.KeptValue(line, value)) return false;
    reader_.pos_ += node.span;
    return true;
  }

 private:
  TextReader& reader_;
};
