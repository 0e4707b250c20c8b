// ShortestStoredText: the fewest digits that still name the stored value.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "numtext/numtext.h"
#include "real6/stored_double.h"

namespace {

std::string ShortestDoubleText(double x) {
  char text[40];
  const auto result = std::to_chars(text, text + sizeof text, x);
  return std::string(text, result.ptr);
}

bool ReadsBackAs(const char* text, double stored) {
  const RealParse parsed = ParseReal(text);
  return parsed.errorPos == 0 && StoredDouble(parsed.value) == stored;
}

// The digits and exponent of an "%.Ne" text ("-3.25e-07") written plainly:
// without an exponent from 10^-5 up to 10^16 ("-0.000000325" is not; "0.2",
// "150" and "336153568797500000" are), with one beyond.
std::string Plain(const char* scientific) {
  std::string digits;
  const char* p = scientific;
  const bool negative = *p == '-';
  if (negative) ++p;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string text = negative ? "-" : "";
  const int count = static_cast<int>(digits.size());
  if (exponent < -5 || exponent >= 16) {
    text += digits.substr(0, 1);
    if (count > 1) text += "." + digits.substr(1);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return text + tail;
  }
  if (exponent < 0) return text + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  if (exponent >= count - 1) return text + digits + std::string(static_cast<std::size_t>(exponent - count + 1), '0');
  const auto point = static_cast<std::size_t>(exponent + 1);
  return text + digits.substr(0, point) + "." + digits.substr(point);
}

}  // namespace

std::string ShortestStoredText(double x) {
  // Beyond the stored range (flushed to zero, or at its limit) the double
  // is all there is to show.
  if (x == 0 || !InFastStoredRange(std::bit_cast<std::uint64_t>(x))) return ShortestDoubleText(x);
  x = StoredDouble(x);
  // A stored value keeps 40 bits: 1 + ceil(40 log10 2) = 14 significant
  // digits always name it.
  constexpr int kMostStoredDigits = 14;
  for (int digits = 1; digits <= kMostStoredDigits; ++digits) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
    if (ReadsBackAs(text, x)) return Plain(text);
  }
  return ShortestDoubleText(x);
}
