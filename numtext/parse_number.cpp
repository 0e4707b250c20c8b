// ParseReal and ParseInt: conversion of scanned number texts.
#include <cmath>

#include "numtext/number_lexer.h"
#include "numtext/numtext.h"
#include "numtext/parse_real.h"

namespace {

// Bounds the exponent as written, not the resulting value: "0E5000" is refused although its digits
// are zero.
constexpr std::int32_t kMaxExponent = 4998;

int Position(std::size_t index) { return static_cast<int>(index) + 1; }

}  // namespace

RealParse ParseReal(std::string_view text) {
  const LexedReal lexed = LexReal(text);
  if (lexed.errorPos != 0) return {0.0L, lexed.errorPos};
  // Trailing blanks count as unused characters too: "12 " fails at position 3.
  if (lexed.end < text.size()) return {0.0L, Position(lexed.end)};
  if (lexed.exponent < -kMaxExponent || lexed.exponent > kMaxExponent) return {0.0L, Position(lexed.end)};
  long double magnitude;
  // A refusal leaves magnitude unset, so the exact conversion has to fill it.
  if (!DecimalToExtendedFast(lexed.integerDigits, lexed.fractionDigits, lexed.exponent, magnitude)) {
    magnitude = DecimalToExtendedExact(lexed.integerDigits, lexed.fractionDigits, lexed.exponent);
  }
  // An exponent within the bound can still exceed the range of the x87 format: "1E4950" becomes
  // infinity and fails at position 7, just past the text.
  if (std::isinf(magnitude)) return {0.0L, Position(lexed.end)};
  return {lexed.negative ? -magnitude : magnitude, 0};
}

IntParse ParseInt(std::string_view text) {
  const LexedInt lexed = LexIntText(text);
  if (lexed.errorPos != 0) return {0, lexed.errorPos};
  if (lexed.end < text.size()) return {0, Position(lexed.end)};
  return {LexedIntValue(lexed), 0};
}
