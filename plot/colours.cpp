#include "plot/colours.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string ScaleColour(double t) {
  // Viridis at nine evenly spaced points, interpolated in sRGB; the levels
  // use it from 0 to kTop, since its palest yellow is hard to see on white.
  static constexpr unsigned char kAnchors[9][3] = {
      {0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b}, {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c},
      {0x28, 0xae, 0x80}, {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25}};
  constexpr double kTop = 0.88;
  const double at = (std::isnan(t) ? 0 : std::clamp(t, 0.0, 1.0)) * kTop * 8;
  const int k = std::min(7, static_cast<int>(at));
  const double f = at - k;
  int rgb[3];
  for (int c = 0; c < 3; ++c) {
    rgb[c] = static_cast<int>(std::lround(kAnchors[k][c] + f * (kAnchors[k + 1][c] - kAnchors[k][c])));
  }
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return colour;
}

std::string LevelColour(std::size_t i, std::size_t n) {
  return ScaleColour(n <= 1 ? 0 : static_cast<double>(i) / static_cast<double>(n - 1));
}
