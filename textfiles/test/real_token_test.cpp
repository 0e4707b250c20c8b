// ScanRealToken and ScanClassifiedToken against ParseReal (and ToReal6 of its value): the forms of
// the sample grid, every syntax edge, the overflow edge, tokens beyond 64
// characters, and values next to the rounding boundaries of the working
// precision and of Real6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "numtext/numtext.h"
#include "testing/real6_testing.h"
#include "textfiles/real_token.h"

namespace {

constexpr std::size_t kCapacity = 64;  // ReadReal's

// Checks ScanRealToken on one token followed by a CR (or by each kind of
// separator), and ScanClassifiedToken on it at the start of a line (or also
// after other tokens), with and without its value; returns false (after one
// failure report) on a mismatch with ParseReal of its first 64 characters.
bool TokenMatchesParseReal(const std::string& token, bool everySeparator = false) {
  const RealParse parsed = ParseReal(std::string_view(token).substr(0, kCapacity));
  const bool valid = parsed.errorPos == 0;
  const Real6 expected = valid ? ToReal6(parsed.value) : kReal6Zero;
  // As ScanRealToken gives it: the stored value held in a double, 0 without one.
  const auto same = [&](double got, bool keep) {
    return keep ? Hex(Real6FromDouble(got)) == Hex(expected) && got == Real6ToDouble(expected) : got == 0;
  };
  const std::string separators = everySeparator ? std::string("\r \t\x1a\0", 5) : std::string("\r");
  for (const char separator : separators) {
    const std::string text = token + separator + "9";  // the 9 must not be read
    for (const bool keep : {true, false}) {
      const RealToken got = ScanRealToken(text.data(), kCapacity, keep);
      const std::string what = "'" + token + "' keep " + std::to_string(keep) + " separator " +
                               std::to_string(static_cast<int>(separator));
      if (got.end != text.data() + token.size()) {
        ADD_FAILURE() << what << ": ends after " << got.end - text.data() << " characters";
        return false;
      }
      if (got.valid != valid) {
        ADD_FAILURE() << what << ": valid " << got.valid << ", ParseReal error " << parsed.errorPos;
        return false;
      }
      if (!same(got.value, keep)) {
        ADD_FAILURE() << what << ": " << Hex(Real6FromDouble(got.value)) << ", ToReal6(ParseReal) " << Hex(expected);
        return false;
      }
    }
  }
  // The same token in a classified line, first and after another token.
  const std::vector<std::string> prefixes =
      everySeparator ? std::vector<std::string>{"", "7 ", "\t-1.5E+01  "} : std::vector<std::string>{""};
  for (const std::string& prefix : prefixes) {
    const std::string line = prefix + token + "\r" + std::string(2 * kShortLine, '5');
    const int start = static_cast<int>(prefix.size());
    const int end = start + static_cast<int>(token.size());
    if (end >= kShortLine) break;
    for (const bool keep : {true, false}) {
      const RealToken got = ScanClassifiedToken(line.data(), ClassifyLine(line.data()), start, end, keep);
      if (got.end != line.data() + end || got.valid != valid || !same(got.value, keep)) {
        ADD_FAILURE() << "'" << token << "' in a classified line after '" << prefix << "', keep " << keep
                      << ": valid " << got.valid << ", " << Hex(Real6FromDouble(got.value)) << ", ends after "
                      << got.end - line.data() << "; ParseReal error " << parsed.errorPos << ", " << Hex(expected);
        return false;
      }
    }
  }
  return true;
}

TEST(RealToken, AgreesWithParseRealOnEverySyntaxEdge) {
  const char* const rows[] = {
      // The sample grid's forms and the plain ones.
      "5.000000000E-02", "-8.414709848E-01", "4.991670832E-02", "12", "-7", "+3", "1.5E3", "1e-2", "-.5",
      "0", "-0", "000000000000000000000000000001", "0.000000000000000000000000000001",
      // The point alone, signs alone, missing parts, a second sign or point.
      ".", "-.", "+.", ".E5", "-", "+", "", "E5", "1E", "1E+", "1E-", "1.5.", "--1", "+-1", "1e5e", "1.e2",
      // Characters that are no part of a number.
      "1,5", "1;", "0x10", "1d5", "inf", "nan",
      // Exponents in ParseInt's syntax: hexadecimal, many digits, overflow.
      "1E$10", "1E$", "1E-$A", "1E00001", "1E+0004998", "1E99999999999", "1E2147483648",
      // The exponent range and the working precision's overflow.
      "1E4998", "1E4999", "1E-4998", "1E-4999", "0.001E4998", "1E4931", "9.99E4931", "1E4932", "1.1E4932",
      "1.2E4932", "10E4931", "0.0001E4935", "1.18973149535723176502E4932", "1.18973149535723176508E4932",
      "1E-4950", "1E-4960",
      // More digits than the fast conversion holds, and powers beyond 10^22.
      "1234567890123456789", "12345678901234567890", "1.2345678901234567890123", "1E22", "1E23", "1E-22",
      "1E-23", "123456789E-30",
      // Real6 limits: the largest and a value that is limited.
      "1.70141183460314E38", "1.7014118346046E38", "2.9387358770557E-39", "2.9E-39", "1E-40",
      // Characters above 127 belong to the token.
      "1\x80", "\xff", "-\xb0"};
  for (const char* row : rows) {
    SCOPED_TRACE(row);
    TokenMatchesParseReal(row, true);
  }
}

// Only the first 64 characters are converted: what lies beyond may make the
// whole token invalid, or change its value, and is dropped.
TEST(RealToken, ConvertsTheFirst64CharactersOfALongToken) {
  const std::string rows[] = {"0.5" + std::string(61, '0') + "1,5", "1" + std::string(70, '0'),
                              std::string(63, '0') + "7" + "E5", "-" + std::string(62, '1') + "." + "x",
                              "1.5E" + std::string(59, '0') + "12345", std::string(64, '9') + "9",
                              "1." + std::string(61, '0') + "E5"};  // the cut ends at the 'E'

  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    TokenMatchesParseReal(row);
  }
}

TEST(RealToken, AgreesWithParseRealOnRandomTokens) {
  std::mt19937_64 random(83);
  const char kChars[] = "0123456789.+-Ee$";
  for (int i = 0; i < 300000; ++i) {
    std::string token;
    if (i % 2 == 0) {
      // A number of random shape: sign, digits, point, digits, exponent.
      if (random() % 3 == 0) token += "+-"[random() % 2];
      for (int k = static_cast<int>(random() % 22); k > 0; --k) token += static_cast<char>('0' + random() % 10);
      if (random() % 4 != 0) token += '.';
      for (int k = static_cast<int>(random() % 22); k > 0; --k) token += static_cast<char>('0' + random() % 10);
      if (random() % 2 == 0) token += "Ee"[random() % 2] + std::to_string(static_cast<int>(random() % 120) - 60);
    } else {
      // Any string of the number characters.
      for (int k = static_cast<int>(random() % 12); k > 0; --k) token += kChars[random() % (sizeof kChars - 1)];
    }
    if (!TokenMatchesParseReal(token)) return;
  }
}

// Decimal texts next to a tie: the midpoint of two neighbouring Real6 values
// (where ToReal6 rounds away after the working precision has rounded), and
// the midpoint of two neighbouring long doubles, each with 17 to 19
// significant digits, and the same text with its last digit moved by one.
TEST(RealToken, AgreesWithParseRealNextToTies) {
  std::mt19937_64 random(89);
  for (int i = 0; i < 100000; ++i) {
    Real6 r = Real6OfBits(random());
    r.bytes[0] = static_cast<std::uint8_t>(100 + random() % 60);  // about 1e-9 .. 1e9
    const long double low = FromReal6(r);
    const bool real6Tie = i % 2 == 0;
    const int bits = real6Tie ? 40 : 64;
    int exponent;
    std::frexp(low, &exponent);  // |low| in [2^(exponent-1), 2^exponent)
    const long double tie = low + std::copysign(std::ldexp(1.0L, exponent - 1 - bits), low);
    const int digits = 17 + static_cast<int>(random() % 3);
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", digits - 1, tie);
    if (!TokenMatchesParseReal(text)) return;
    // The last digit one up and one down.
    std::string mantissa(text);
    const std::size_t e = mantissa.find('e');
    for (int step : {-1, 1}) {
      std::string moved = mantissa;
      const char last = moved[e - 1];
      if ((step < 0 && last == '0') || (step > 0 && last == '9')) continue;
      moved[e - 1] = static_cast<char>(last + step);
      if (!TokenMatchesParseReal(moved)) return;
    }
  }
}

}  // namespace
