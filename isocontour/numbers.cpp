// The numbers of the input stage: decimals for the frame, stored values and
// coordinates from their text, and the limits every reader checks.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <thread>

#include "isocontour/readers.h"
#include "numtext/numtext.h"
#include "real6/stored_double.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Written as a product because 1e36 does not fit a 64-bit literal. The sum of two mantissas within
// the limit still fits in 128 bits, so Add needs no overflow check of its own.
constexpr Int128 kMantissaLimit = static_cast<Int128>(1000000000000000000LL) * 1000000000000000000LL;  // 1e36

Int128 PowerOfTen(int n) {
  Int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The result of arithmetic that left the exact form. With exact false, ValueOf and DecimalText
// read approximate, which keeps the full long double; the mantissa and exponent are only those of
// its nearest double.
Decimal Approximate(long double x) {
  Decimal d = ShortestDecimal(static_cast<double>(x));
  d.exact = false;
  d.approximate = x;
  return d;
}

// a and b brought to the smaller exponent; false when a mantissa would overflow.
bool Align(Decimal& a, Decimal& b) {
  // The operand with the larger exponent is the one rescaled, since multiplying its mantissa loses
  // nothing: 5e2 beside 3e-1 has a shift of 3 and becomes 5000e-1.
  Decimal& high = a.exponent > b.exponent ? a : b;
  const int low = std::min(a.exponent, b.exponent);
  const int shift = high.exponent - low;
  // A non-zero mantissa times 10^37 is past the limit in any case, and the test keeps PowerOfTen
  // within 128 bits. Zero can take any exponent, so it aligns at any distance.
  if (shift > 36) return high.mantissa == 0 ? (high.exponent = low, true) : false;
  Int128 scaled;
  // Neither operand has been changed when this fails, so Add can still take their values for the
  // approximate sum.
  if (__builtin_mul_overflow(high.mantissa, PowerOfTen(shift), &scaled) || scaled > kMantissaLimit ||
      scaled < -kMantissaLimit) {
    return false;
  }
  high.mantissa = scaled;
  high.exponent = low;
  return true;
}

Decimal Normalised(Decimal d) {
  // Zero has to leave here: 0 % 10 is 0, and the loop below would not end.
  if (d.mantissa == 0) {
    d.exponent = 0;
    return d;
  }
  // Trailing zeros go into the exponent, 1500e-3 becoming 15e-1, which keeps mantissas small and
  // leaves later steps room below the limit.
  while (d.mantissa % 10 == 0) {
    d.mantissa /= 10;
    ++d.exponent;
  }
  return d;
}

// The number text's parts when it is plain (sign, digits, point, exponent);
// false for anything else.
struct PlainNumber {
  bool negative = false;
  std::uint64_t digits = 0;  // the significant digits' value while they are at most 15
  int significant = 0;       // digits counted from the first non-zero one
  int power = 0;             // of the last digit written, exponent included
};
// Expects a fresh out, since it adds to the fields it finds. For "0.00120" it gives digits 120,
// significant 3 and power -5, that is 120e-5: leading zeros are not significant, but those after
// the point still count in the power.
bool ScanPlain(std::string_view text, PlainNumber& out) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  int fraction = 0;
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      any = true;
      if (out.significant > 0 || c != '0') {
        // The count goes on past 15 digits while the value stops growing, so digits may be used
        // only after significant has been checked.
        if (++out.significant <= 15) out.digits = out.digits * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (point) ++fraction;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t first = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      // Digits past this bound are read but ignored, which keeps the exponent at 999999 or less
      // and the int from overflowing on a long run of digits.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == first) return false;
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  out.power = exponent - fraction;
  return true;
}

// Powers of ten up to 1e22 are exact doubles, because 5^22 is below 2^53; 1e23 is not, so the
// table cannot simply be made longer.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsNaNText(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return SameName(text, "nan");
}

}  // namespace

std::uint64_t MaxGridNodes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 when it cannot tell; 2^28 nodes, 2 GiB of doubles, is then the limit.
  if (pages <= 0 || pageSize <= 0) return std::uint64_t{1} << 28;
  // With 16 GiB of memory, a quarter is 4 GiB, which at 8 bytes each makes 536870912 nodes.
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 4 / sizeof(double);
}

std::string TooManyNodes(const std::string& name, std::uint64_t columns, std::uint64_t rows) {
  return name + ": " + std::to_string(columns) + " x " + std::to_string(rows) +
         " nodes; isocontour holds at most " + std::to_string(MaxGridNodes()) +
         " nodes on this machine (8 bytes each in a quarter of its memory): give --resample FACTOR or a smaller "
         "window";
}

int ReaderThreads() {
  // ISOLINER_THREADS, as the contour run takes it, for runs that must be
  // shown to give the same on any number.
  if (const char* given = std::getenv("ISOLINER_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(given, &end, 10);
    // The whole text must be a number from 1 to 64. An empty value, "8x", "0" or "65" is passed
    // over without a message and the machine's own count is used.
    if (*given && *end == 0 && n >= 1 && n <= 64) return static_cast<int>(n);
  }
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is not known; the clamp makes that 1, and
  // holds large machines to 16.
  return static_cast<int>(std::clamp(cores, 1u, 16u));
}

bool SameName(std::string_view a, std::string_view b) {
  // Lengths are compared first, as std::equal reads as many characters of b as a has. Only A to Z
  // are folded, whatever the locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char p, char q) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(p) == lower(q);
         });
}

// Keeps the decimal as written instead of rounding it to binary: "12.50" is gathered as 1250e-2
// and normalised to 125e-1. The text must be used up to its end; on false, out may hold a partly
// read number.
bool ParseDecimal(std::string_view text, Decimal& out) {
  out = Decimal{};
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool point = false, any = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      any = true;
      // A mantissa below 1e35 can take one more digit and stay below 1e36. Later digits are
      // dropped: those before the point each raise the exponent to keep the magnitude, and only a
      // non-zero one makes the number inexact.
      if (out.mantissa < kMantissaLimit / 10) {
        out.mantissa = out.mantissa * 10 + (c - '0');
        if (point) --out.exponent;
      } else {
        if (c != '0') out.exact = false;
        if (!point) ++out.exponent;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
    const std::size_t first = i;
    int exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (i == first) return false;
    out.exponent += minus ? -exponent : exponent;
  }
  if (i != text.size()) return false;
  if (negative) out.mantissa = -out.mantissa;
  out = Normalised(out);
  // The mantissa has lost digits here, so the value is taken again from the full text, sign and
  // exponent included.
  if (!out.exact) {
    const RealParse parsed = ParseReal(text);
    out.approximate = parsed.value;
  }
  return true;
}

// to_chars writes the shortest text that reads back as the same double, so 0.1 becomes 1e-1 and
// not the long expansion of its binary value.
Decimal ShortestDecimal(double x) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, x);
  Decimal d;
  ParseDecimal(std::string_view(text, static_cast<std::size_t>(result.ptr - text)), d);
  return d;
}

long double ValueOf(const Decimal& d) {
  if (!d.exact) return d.approximate;
  const long double m = static_cast<long double>(d.mantissa);
  // A negative exponent divides by a positive power because 10 is exact in binary and 0.1 is not:
  // 125e-1 is worked out as 125 / 10.
  return d.exponent >= 0 ? m * std::pow(10.0L, d.exponent) : m / std::pow(10.0L, -d.exponent);
}

Decimal Add(Decimal a, Decimal b) {
  // 1.5 + 0.25 is aligned to 150e-2 and 25e-2 and gives 175e-2. If either operand is inexact, or
  // they cannot be aligned, the sum is made in long double and stays marked inexact.
  if (!a.exact || !b.exact || !Align(a, b)) return Approximate(ValueOf(a) + ValueOf(b));
  a.mantissa += b.mantissa;
  return Normalised(a);
}

Decimal Subtract(Decimal a, Decimal b) {
  // Both forms are negated, as Add reads the mantissa of an exact number but approximate of an
  // inexact one.
  b.mantissa = -b.mantissa;
  b.approximate = -b.approximate;
  return Add(a, b);
}

Decimal Times(Decimal a, std::int64_t k) {
  Int128 product;
  if (!a.exact || __builtin_mul_overflow(a.mantissa, static_cast<Int128>(k), &product) ||
      product > kMantissaLimit || product < -kMantissaLimit) {
    return Approximate(ValueOf(a) * k);
  }
  a.mantissa = product;
  return Normalised(a);
}

Decimal Half(Decimal a) {
  if (!a.exact) return Approximate(ValueOf(a) / 2);
  // Half is five tenths, so it stays exact in decimal: 25e-1 times 5 is 125e-1, and one off the
  // exponent gives 125e-2, or 1.25.
  Decimal product = Times(a, 5);
  if (!product.exact) return Approximate(ValueOf(a) / 2);
  product.exponent -= 1;
  return Normalised(product);
}

std::string DecimalText(const Decimal& d) {
  if (!d.exact) {
    char text[48];
    const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(d.approximate));
    return std::string(text, result.ptr);
  }
  if (d.mantissa == 0) return "0";
  Int128 m = d.mantissa < 0 ? -d.mantissa : d.mantissa;
  std::string digits;
  while (m > 0) {
    // Digits come out from the last to the first, so each goes in front.
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  }
  const std::string sign = d.mantissa < 0 ? "-" : "";
  const int length = static_cast<int>(digits.size());
  // Whole numbers of up to 24 digits are written out, 12e3 as "12000"; longer ones take the
  // exponent form at the end.
  if (d.exponent >= 0 && length + d.exponent <= 24) return sign + digits + std::string(d.exponent, '0');
  if (d.exponent < 0 && -d.exponent <= 40) {
    // The number of digits before the point: 125e-2 has 3 - 2 = 1 and gives "1.25". For 5e-3 it is
    // -2, so two zeros follow the point: "0.005".
    const int whole = length + d.exponent;
    if (whole > 0) return sign + digits.substr(0, whole) + "." + digits.substr(whole);
    return sign + "0." + std::string(-whole, '0') + digits;
  }
  // The exponent once the point stands after the first digit: 125e30 gives 2 + 30 = 32, so
  // "1.25E32".
  const int power = length - 1 + d.exponent;
  return sign + digits.substr(0, 1) + (length > 1 ? "." + digits.substr(1) : "") + "E" + std::to_string(power);
}

bool StoreDecimal(const Decimal& d, Real6& out) {
  // Going through text gives a computed decimal the same parsing and rounding as one read from
  // input. out is left as it was when the value is refused.
  const RealParse parsed = ParseReal(DecimalText(d));
  if (parsed.errorPos != 0 || !InStoredRange(parsed.value)) return false;
  out = ToReal6(parsed.value);
  return true;
}

// Tries the quick double route, then NaN, then ParseReal. value is set only for kNumber and kNaN;
// the other two results leave it alone.
ValueText ParseStoredValue(std::string_view text, double& value) {
  PlainNumber plain;
  // Up to 15 digits and a power of ten within the exact ones: both are
  // exact doubles and one operation rounds once, correctly, as ParseReal's
  // working precision does; the rounding at bit 40 then agrees unless the
  // double lies exactly half-way, which the working precision decides.
  if (ScanPlain(text, plain) && plain.significant <= 15 && plain.digits != 0 && plain.power >= -22 &&
      plain.power <= 22) {
    const double digits = static_cast<double>(plain.digits);
    // "-12.5" has digits 125 and power -1, so 125 / 10 gives 12.5 and the sign follows.
    // Multiplying by 0.1 instead would bring in a second rounding.
    double q = plain.power < 0 ? digits / kExactPowers[-plain.power] : digits * kExactPowers[plain.power];
    if (plain.negative) q = -q;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(q);
    if ((bits & kBitsBelow40) != kHalfBelow40) {
      value = StoredDouble(q);
      return ValueText::kNumber;
    }
  }
  if (IsNaNText(text)) {
    value = std::nan("");
    return ValueText::kNaN;
  }
  const RealParse parsed = ParseReal(text);
  if (parsed.errorPos != 0) {
    // from_chars only sorts the refusals here and d is not used: "1e999" or "inf" is read to its
    // end and is out of range, while "abc" is not a number. A leading '+' is skipped because
    // from_chars does not take one.
    double d = 0;
    const char* start = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(start, text.data() + text.size(), d);
    // Infinities and numbers too large for the working precision.
    if ((result.ec == std::errc() || result.ec == std::errc::result_out_of_range) &&
        result.ptr == text.data() + text.size()) {
      return ValueText::kOutOfRange;
    }
    return ValueText::kNotANumber;
  }
  if (!InStoredRange(parsed.value)) return ValueText::kOutOfRange;
  value = Real6ToDouble(ToReal6(parsed.value));
  return ValueText::kNumber;
}

// The power of ten of the last digit of a plain number's text: the digits
// after the point, less the exponent.
int LastDigitPower(std::string_view text) {
  // Zeros count as written, since they show how finely the number was given: "12.5" gives -1,
  // "12.50" gives -2, "1200" gives 0 and "1.250e3" gives 3 - 3 = 0.
  std::size_t i = 0;
  while (i < text.size() && text[i] != '.' && text[i] != 'e' && text[i] != 'E') ++i;
  int fraction = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) ++fraction;
  }
  int exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return exponent - fraction;
}

bool ParseCoordinate(std::string_view text, double& value, int& lastDigitPower) {
  // The double nearest the text, as from_chars gives it; a sign '+' it
  // does not take.
  const char* start = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  // from_chars would also read the words for infinity and NaN, so they are kept out by their first
  // letter; behind a minus sign they are stopped by isfinite.
  if (start < end && *start != '+' && *start != 'i' && *start != 'I' && *start != 'n' && *start != 'N') {
    const auto result = std::from_chars(start, end, value);
    if (result.ec == std::errc() && result.ptr == end && std::isfinite(value)) {
      lastDigitPower = LastDigitPower(text);
      return true;
    }
  }
  // The forms only ParseReal knows ('$' exponents).
  const RealParse parsed = ParseReal(text);
  value = static_cast<double>(parsed.value);
  // On this path the last digit's power is given as 0 whatever the text holds, and both outputs
  // are written even when the result is false.
  lastDigitPower = 0;
  // A long double can be finite and still too large for a double, so the test is made on the
  // converted value.
  return parsed.errorPos == 0 && std::isfinite(value);
}
