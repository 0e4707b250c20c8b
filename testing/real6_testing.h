// Helpers shared by the tests and benchmarks of the reals, the number texts
// and the text files.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "real6/real6.h"

// The six bytes in hex, for exact comparisons with readable failures.
inline std::string Hex(Real6 r) {
  char text[32];
  std::snprintf(text, sizeof text, "%02x %02x %02x %02x %02x %02x", r.bytes[0], r.bytes[1], r.bytes[2],
                r.bytes[3], r.bytes[4], r.bytes[5]);
  return text;
}

// Enough digits to tell any two long doubles apart.
inline std::string Text(long double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%.21Lg", x);
  return text;
}

// A double's bits in hex.
inline std::string Bits(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
  return text;
}

// Equality of stored values (all zeros are equal).
inline bool SameReal6(Real6 a, Real6 b) {
  if (a.bytes[0] == 0 || b.bytes[0] == 0) return a.bytes[0] == b.bytes[0];
  for (int i = 0; i < 6; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

// A random non-zero Real6 from the low 48 bits of bits.
inline Real6 Real6OfBits(std::uint64_t bits) {
  Real6 r{};
  for (int b = 0; b < 6; ++b) r.bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
  if (r.bytes[0] == 0) r.bytes[0] = 1;
  return r;
}

// Coordinates as a contour run writes them: Real6 values of a few
// magnitudes, the same 4096 every time (for the benchmarks).
inline std::vector<long double> CoordinateValues() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
  std::vector<long double> values(4096);
  for (long double& v : values) v = FromReal6(ToReal6(uniform(random) / (1 + random() % 1000)));
  return values;
}

// Grid-like number texts, as the sample grid generator writes them, the
// same 4096 every time (for the benchmarks).
inline std::vector<std::string> GridTokens() {
  std::mt19937_64 random(2);
  std::vector<std::string> tokens;
  for (int i = 0; i < 4096; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9E", (static_cast<double>(random() % 2000000) - 1000000) / 1e6);
    tokens.emplace_back(text);
  }
  return tokens;
}
