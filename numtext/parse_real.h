// Conversion step of ParseReal.
#pragma once

#include <cstdint>
#include <string_view>

// Returns the decimal integer of the digits (integer part then fraction)
// times 10^(exponent - fraction digits), correctly rounded to the working
// precision (infinity beyond its range); requires decimal digits only.
long double DecimalToExtendedExact(std::string_view integerDigits, std::string_view fractionDigits,
                                   std::int64_t exponent);
