// ShortestStoredText: the fewest significant digits that still read back to
// the stored value.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "numtext/numtext.h"

namespace {

// sign, digits (no trailing zeros) and the decimal exponent of the first one.
std::string Rendered(bool negative, std::string_view digits, int exponent) {
  while (digits.size() > 1 && digits.back() == '0') digits.remove_suffix(1);
  const auto count = static_cast<int>(digits.size());
  std::string out;
  if (negative) out.push_back('-');
  if (exponent >= -6 && exponent < 21) {
    if (exponent < 0) {
      out.append("0.").append(static_cast<std::size_t>(-exponent - 1), '0').append(digits);
    } else if (exponent + 1 >= count) {
      out.append(digits).append(static_cast<std::size_t>(exponent + 1 - count), '0');
    } else {
      const auto point = static_cast<std::size_t>(exponent + 1);
      out.append(digits.substr(0, point)).push_back('.');
      out.append(digits.substr(point));
    }
    return out;
  }
  out.append(digits.substr(0, 1));
  if (count > 1) out.append(".").append(digits.substr(1));
  char tail[16];
  std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return out.append(tail);
}

std::string ShortestDoubleText(double x) {
  char text[40];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}

}  // namespace

std::string ShortestStoredText(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0) return std::signbit(x) ? "-0" : "0";
  const double stored = Real6ToDouble(Real6FromDouble(x));
  if (stored == 0 || std::fabs(x) > Real6ToDouble(kReal6Max)) return ShortestDoubleText(x);
  // The nearest decimal of p digits is the one to try at p: the texts that
  // read back to one stored value make an interval around it.
  for (int precision = 1; precision <= 17; ++precision) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, stored);
    const RealParse read = ParseReal(text);
    if (read.errorPos != 0 || Real6ToDouble(ToReal6(read.value)) != stored) continue;
    // text is [-]d[.ddd]e±xx: the digits without the point, then the exponent.
    const std::string_view all(text);
    const std::size_t e = all.find('e');
    const bool negative = text[0] == '-';
    char digits[24];
    std::size_t count = 0;
    for (std::size_t i = negative ? 1 : 0; i < e; ++i) {
      if (text[i] != '.') digits[count++] = text[i];
    }
    int exponent = 0;
    std::from_chars(text + e + (text[e + 1] == '+' ? 2 : 1), text + all.size(), exponent);
    return Rendered(negative, std::string_view(digits, count), exponent);
  }
  return ShortestDoubleText(x);  // not reached: 12 digits tell every stored value
}
