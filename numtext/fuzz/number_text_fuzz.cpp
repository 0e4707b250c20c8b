// Number texts: whatever the bytes, ParseReal and ParseInt give an error
// position inside the text (or just past it) and 0 on error; every accepted
// value formats into a text of the promised shape that parses back close to
// it; a stored Real6 written at width 23 (the settings file) reads back as
// the same Real6; integers survive FormatInt.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "numtext/numtext.h"
#include "testing/fuzz.h"

namespace {

constexpr int kSettingsWidth = 23;  // reals in the settings file
constexpr int kFieldWidth = 16;     // level files, the form, real fields

// The shape FormatReal promises: blanks up to width, a sign character, one
// digit, "." and shown - 1 digits, "E", an exponent sign and four digits.
void CheckRealShape(const std::string& text, long double x, int width) {
  const int shown = std::clamp(width - 8, 2, 18);
  const std::size_t length = static_cast<std::size_t>(shown + 8);
  FUZZ_CHECK(text.size() == std::max(length, static_cast<std::size_t>(std::max(width, 0))));
  const std::string_view body = std::string_view(text).substr(text.size() - length);
  FUZZ_CHECK(text.find_first_not_of(' ') >= text.size() - length);
  FUZZ_CHECK(body[0] == (x < 0 ? '-' : ' '));
  FUZZ_CHECK(body[1] >= (x == 0 ? '0' : '1') && body[1] <= (x == 0 ? '0' : '9'));
  FUZZ_CHECK(body[2] == '.');
  for (std::size_t k = 3; k < length - 6; ++k) FUZZ_CHECK(body[k] >= '0' && body[k] <= '9');
  FUZZ_CHECK(body[length - 6] == 'E');
  FUZZ_CHECK(body[length - 5] == '+' || body[length - 5] == '-');
  for (std::size_t k = length - 4; k < length; ++k) FUZZ_CHECK(body[k] >= '0' && body[k] <= '9');
}

// Shown digits round half up at the last one, after rounding to 18 digits:
// the text is within one unit of its last digit, which is at most
// |x| * 10^(1 - shown).
bool CloseTo(long double parsed, long double x, int shown) {
  const long double bound = std::fabs(x) * std::pow(10.0L, 1 - shown) * 1.0001L;
  return std::fabs(parsed - x) <= bound;
}

void CheckFormatReal(long double x, int width) {
  const std::string text = FormatReal(x, width);
  CheckRealShape(text, x, width);
  // Rounding up at few digits may leave the working range for the very
  // largest values; no stored value comes near them.
  if (std::fabs(x) > LDBL_MAX / 1.1L) return;
  const RealParse back = ParseReal(text);
  FUZZ_CHECK(back.errorPos == 0);
  FUZZ_CHECK(CloseTo(back.value, x, std::clamp(width - 8, 2, 18)));
}

bool SameBytes(Real6 a, Real6 b) { return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// A stored value survives the settings file: 15 digits hold 40 bits.
void CheckStoredRoundTrip(Real6 stored) {
  const std::string text = FormatReal(FromReal6(stored), kSettingsWidth);
  const RealParse back = ParseReal(text);
  FUZZ_CHECK(back.errorPos == 0);
  FUZZ_CHECK(SameBytes(ToReal6(back.value), stored));
}

// The sample grid's form: blanks, sign, digit, ".", digits, "E", sign, two
// digits; within one unit of its last digit (computed in Real6 arithmetic,
// so the bound is a little looser).
void CheckFormatReal6(Real6 r, int width) {
  const int shown = std::clamp(width - 6, 2, 11);
  const std::size_t length = static_cast<std::size_t>(shown + 6);
  const std::string text = FormatReal6(r, width);
  FUZZ_CHECK(text.size() == std::max(length, static_cast<std::size_t>(std::max(width, 0))));
  const std::string_view body = std::string_view(text).substr(text.size() - length);
  FUZZ_CHECK(body[length - 4] == 'E');
  const RealParse back = ParseReal(text);
  FUZZ_CHECK(back.errorPos == 0);
  const long double x = FromReal6(r);
  FUZZ_CHECK(body[0] == (x < 0 ? '-' : ' '));
  FUZZ_CHECK(CloseTo(back.value, x, shown - 1));
}

// Either valid, or an error position inside the text or just past it with
// the value 0. Returns whether valid.
template <typename Parsed>
bool Valid(const Parsed& parsed, std::string_view text) {
  FUZZ_CHECK(parsed.errorPos >= 0 && static_cast<std::size_t>(parsed.errorPos) <= text.size() + 1);
  if (parsed.errorPos != 0) FUZZ_CHECK(parsed.value == 0);
  return parsed.errorPos == 0;
}

void CheckParseReal(std::string_view text) {
  const RealParse parsed = ParseReal(text);
  if (!Valid(parsed, text)) return;
  FUZZ_CHECK(std::isfinite(parsed.value));
  const int width = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 40;
  CheckFormatReal(parsed.value, kFieldWidth);
  CheckFormatReal(parsed.value, kSettingsWidth);
  CheckFormatReal(parsed.value, width);
  CheckStoredRoundTrip(ToReal6(parsed.value));
}

void CheckParseInt(std::string_view text) {
  const IntParse parsed = ParseInt(text);
  if (!Valid(parsed, text)) return;
  // A decimal integer is a real too, and exactly so in 32 bits.
  if (text.find('$') == std::string_view::npos) {
    const RealParse real = ParseReal(text);
    FUZZ_CHECK(real.errorPos == 0);
    FUZZ_CHECK(real.value == static_cast<long double>(parsed.value));
  }
  const int width = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 16;
  const std::string plain = FormatInt(parsed.value, 0);
  const std::string padded = FormatInt(parsed.value, width);
  FUZZ_CHECK(padded.size() == std::max(plain.size(), static_cast<std::size_t>(width)));
  FUZZ_CHECK(padded.ends_with(plain));
  // -2^31 (only reached through "$") has no decimal form that ParseInt takes.
  if (parsed.value != INT32_MIN) {
    FUZZ_CHECK(ParseInt(plain).errorPos == 0 && ParseInt(plain).value == parsed.value);
    FUZZ_CHECK(ParseInt(padded).errorPos == 0 && ParseInt(padded).value == parsed.value);
  }
  FUZZ_CHECK(FormatInt(parsed.value, width, 4).size() <= 4);
}

// The first six bytes as a raw Real6, whatever they hold.
void CheckRawReal6(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return;
  Real6 r;
  std::memcpy(r.bytes, data, sizeof r.bytes);
  if (r.bytes[0] == 0) r = kReal6Zero;  // the one stored form of zero
  CheckStoredRoundTrip(r);
  CheckFormatReal(FromReal6(r), kFieldWidth);
  CheckFormatReal6(r, size > 6 ? data[6] % 24 : kFieldWidth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckParseReal(text);
  CheckParseInt(text);
  CheckRawReal6(data, size);
  return 0;
}
