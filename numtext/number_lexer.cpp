// Scanning of integer and real texts.
#include "numtext/number_lexer.h"

namespace {

// The limit applies to the magnitude whatever the sign, so "-2147483648" is refused at its last
// digit; "$80000000" does reach that value.
constexpr std::uint32_t kMaxDecimal = 2147483647;
constexpr int kMaxHexDigits = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::size_t SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

int Position(std::size_t index) { return static_cast<int>(index) + 1; }

LexedInt LexHex(std::string_view text, std::size_t i, bool negative) {
  std::uint32_t value = 0;
  int significant = 0;
  const std::size_t first = i;
  for (; i < text.size() && HexValue(text[i]) >= 0; ++i) {
    // Leading zeros do not count, so "$00000000FF" is valid. A ninth significant digit ends the
    // scan before the shift below could push bits out of value.
    if (value != 0 || text[i] != '0') ++significant;
    if (significant > kMaxHexDigits) return {negative, 0, i, Position(i)};
    value = (value << 4) | static_cast<std::uint32_t>(HexValue(text[i]));
  }
  // Without a digit the error is where the first one was due: "$" alone gives position 2.
  if (i == first) return {negative, 0, i, Position(i)};
  return {negative, value, i, 0};
}

LexedInt LexDecimal(std::string_view text, std::size_t i, bool negative) {
  std::uint64_t value = 0;
  const std::size_t first = i;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    // Tested after each digit, so value stays below ten times the limit plus ten and cannot
    // overflow, however long the text.
    if (value > kMaxDecimal) return {negative, 0, i, Position(i)};
  }
  if (i == first) return {negative, 0, i, Position(i)};
  return {negative, static_cast<std::uint32_t>(value), i, 0};
}

}  // namespace

LexedInt LexInt(std::string_view text, std::size_t start) {
  std::size_t i = start;
  bool negative = false;
  // Blanks after the sign are not skipped: "- 5" fails at position 2.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i < text.size() && text[i] == '$') return LexHex(text, i + 1, negative);
  return LexDecimal(text, i, negative);
}

LexedInt LexIntText(std::string_view text) { return LexInt(text, SkipBlanks(text)); }

std::int32_t LexedIntValue(const LexedInt& lexed) {
  // Unsigned negation wraps modulo 2^32 and so is defined for every magnitude: "-$FFFFFFFF" gives
  // 1.
  const std::uint32_t bits = lexed.negative ? 0u - lexed.magnitude : lexed.magnitude;
  return static_cast<std::int32_t>(bits);
}

LexedReal LexReal(std::string_view text) {
  // The digit views point into text, so they last only as long as the caller's characters.
  LexedReal lexed{false, {}, {}, 0, 0, 0};
  std::size_t i = SkipBlanks(text);
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) lexed.negative = text[i++] == '-';
  const std::size_t integerStart = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  lexed.integerDigits = text.substr(integerStart, i - integerStart);
  bool point = false;
  if (i < text.size() && text[i] == '.') {
    point = true;
    const std::size_t fractionStart = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    lexed.fractionDigits = text.substr(fractionStart, i - fractionStart);
  }
  // A point is enough: "5.", ".5" and even "." pass, with an empty view for each missing part.
  if (!point && lexed.integerDigits.empty()) {
    lexed.end = i;
    lexed.errorPos = Position(i);
    return lexed;
  }
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    // The exponent has the full integer syntax, so "1E$10" has exponent 16, and "1E" fails at
    // position 3.
    const LexedInt exponent = LexInt(text, i + 1);
    lexed.exponent = LexedIntValue(exponent);
    lexed.errorPos = exponent.errorPos;
    i = exponent.end;
  }
  // Unused characters are no error here; the caller must compare end with the text's size.
  lexed.end = i;
  return lexed;
}
