// Conversion step of ParseReal.
#pragma once

#include <cstdint>
#include <string_view>

// Returns the decimal integer of the digits (integer part then fraction)
// times 10^(exponent - fraction digits), correctly rounded to the working
// precision (infinity beyond its range); requires decimal digits only.
long double DecimalToExtendedExact(std::string_view integerDigits, std::string_view fractionDigits,
                                   std::int64_t exponent);

// The same value by Clinger's fast path, where the digits make an integer
// of at most 19 significant digits and the power of ten (exponent minus
// fraction digits) is within -27..27: one exact operand times or over an
// exact power of ten. Returns false, leaving out alone, otherwise. Relies on
// the x87 precision control being at 64 bits, the default on Linux.
bool DecimalToExtendedFast(std::string_view integerDigits, std::string_view fractionDigits,
                           std::int64_t exponent, long double& out);
