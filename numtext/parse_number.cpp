// ParseReal and ParseInt: conversion of scanned number texts.
#include <cmath>
#include <cstdlib>
#include <string>

#include "numtext/number_lexer.h"
#include "numtext/numtext.h"
#include "numtext/parse_real.h"

namespace {

constexpr std::int32_t kMaxExponent = 4998;

int Position(std::size_t index) { return static_cast<int>(index) + 1; }

}  // namespace

long double DecimalToExtendedExact(std::string_view integerDigits, std::string_view fractionDigits,
                                   std::int64_t exponent) {
  // "<digits>e<exponent>" with leading zeros dropped, for the C library's
  // correctly rounded conversion.
  std::string canonical;
  canonical.reserve(integerDigits.size() + fractionDigits.size() + 24);
  for (char c : integerDigits) {
    if (!canonical.empty() || c != '0') canonical += c;
  }
  for (char c : fractionDigits) {
    if (!canonical.empty() || c != '0') canonical += c;
  }
  if (canonical.empty()) return 0.0L;
  canonical += 'e';
  canonical += std::to_string(exponent - static_cast<std::int64_t>(fractionDigits.size()));
  return std::strtold(canonical.c_str(), nullptr);
}

RealParse ParseReal(std::string_view text) {
  const LexedReal lexed = LexReal(text);
  if (lexed.errorPos != 0) return {0.0L, lexed.errorPos};
  if (lexed.end < text.size()) return {0.0L, Position(lexed.end)};
  if (lexed.exponent < -kMaxExponent || lexed.exponent > kMaxExponent) return {0.0L, Position(lexed.end)};
  const long double magnitude =
      DecimalToExtendedExact(lexed.integerDigits, lexed.fractionDigits, lexed.exponent);
  if (std::isinf(magnitude)) return {0.0L, Position(lexed.end)};
  return {lexed.negative ? -magnitude : magnitude, 0};
}

IntParse ParseInt(std::string_view text) {
  const LexedInt lexed = LexIntText(text);
  if (lexed.errorPos != 0) return {0, lexed.errorPos};
  if (lexed.end < text.size()) return {0, Position(lexed.end)};
  return {LexedIntValue(lexed), 0};
}
