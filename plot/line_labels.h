// Placing level values along contour lines: upright, where the line runs
// straight for the label's length, apart from each other, inside the frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/chains.h"

struct LineLabel {
  double x, y;      // the label's centre, plot pixels
  double angle;     // degrees clockwise from the x axis, within -90 .. 90
  double width;     // plot pixels
  std::size_t level;
};

struct LabelArea {
  double left, top, right, bottom;
};

// The font of the labels and how wide its characters run at most (DejaVu
// Sans, the usual sans-serif, has digits 0.636 em wide).
inline constexpr double kLineLabelFontSize = 10;
inline constexpr double kLineLabelHeight = 12;
inline constexpr double LabelTextWidth(std::size_t characters) {
  return 0.64 * kLineLabelFontSize * static_cast<double>(characters);
}

// Adds to placed the labels of width width for level along the chains
// (points in tenths of a pixel), each clear of those already placed; at
// most one label per kLineLabelSpacing pixels of a line, and none on a line
// shorter than three labels.
inline constexpr double kLineLabelSpacing = 320;
void PlaceLineLabels(const Chains& chains, std::size_t level, double width, const LabelArea& area,
                     std::vector<LineLabel>& placed);
