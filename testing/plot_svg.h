// Reading back what a plot's SVG shows, for the tests of the plot and of
// the programs that draw one.
#pragma once

#include <cstdio>
#include <string>

struct SvgBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// The plot area's rectangle; false when the SVG has none.
inline bool SvgPlotArea(const std::string& svg, SvgBox& box) {
  const std::size_t at = svg.find("<rect class=\"plot-area\"");
  return at != std::string::npos &&
         std::sscanf(svg.c_str() + at, "<rect class=\"plot-area\" x=\"%lf\" y=\"%lf\" width=\"%lf\" height=\"%lf\"",
                     &box.x, &box.y, &box.width, &box.height) == 4;
}

// The text from the first from to the to after it, both included; "" when
// either is missing.
inline std::string SvgBetween(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t a = text.find(from);
  if (a == std::string::npos) return "";
  const std::size_t b = text.find(to, a + from.size());
  return b == std::string::npos ? "" : text.substr(a, b + to.size() - a);
}
