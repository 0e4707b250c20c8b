// Where everything of the plot goes, in pixels: the plot area in the shape
// the aspect asks for, the ticks and their labels along its axes, the axis
// labels, the title, the legend or colour bar beside it, the footer below.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "plot/plot.h"

// Text at 12 pixels: the widest character advance of the usual sans-serif
// fonts (DejaVu Sans digits are 0.636 em), and the height of a line.
inline constexpr double kFontSize = 12, kCharWidth = 0.64 * kFontSize, kLineHeight = 16;
inline constexpr double kTick = 5, kTickGap = 3, kMargin = 12, kSideGap = 24;

inline double TextWidth(const std::string& text) { return kCharWidth * static_cast<double>(text.size()); }

struct Range {
  double lo = 0, hi = 1;
};

struct Box {
  double left = 0, top = 0, width = 0, height = 0;
  double Right() const { return left + width; }
  double Bottom() const { return top + height; }
};

struct Tick {
  double pixel;  // from the plot area's left (x) or top (y)
  std::string label;
};

struct Layout {
  Range x, y;                     // the data drawn across the plot area
  Box area;                       // the plot area
  double xScale = 1, yScale = 1;  // pixels per data unit
  std::vector<Tick> xTicks, yTicks;
  double titleBaseline = 0;
  double xLabelBaseline = 0;
  double yLabelX = 0;             // the baseline of the turned y label
  double footerBaseline = 0;      // the first footer line's
  Box side;                       // the legend or the colour bar
  Box view;                       // the whole picture

  double PixelX(double x) const { return area.left + (x - this->x.lo) * xScale; }
  double PixelY(double y) const { return area.Bottom() - (y - this->y.lo) * yScale; }
};

// What goes beside and under the plot area, as its writers measure it.
struct LayoutSides {
  double sideWidth = 0;
  double sideHeight = 0;          // the legend's; a colour bar's least
  bool sideFollowsArea = false;   // a colour bar: as tall as the plot area, at least sideHeight
  double sideBelow = 0;           // under a colour bar: the rows of the marked levels
  std::vector<std::string> footer;
};

// A range with room in it: a single value gets one unit either side, a
// value not finite the range 0 .. 1.
Range Widened(double lo, double hi);

Layout MakeLayout(const PlotAxes& axes, const PlotOptions& options, const LayoutSides& sides);
// The side's box for sides beside the laid out plot area, no smaller than
// it is; the picture grown to hold it.
void FitSide(Layout& layout, const LayoutSides& sides);

// Tick positions: steps of 1, 2 or 5 times a power of ten, about count of
// them, between lo and hi (either order); step receives the step.
std::vector<double> AxisTicks(double lo, double hi, int count, double& step);
// A tick's label: as many decimals as the step needs, no "-0".
std::string TickLabel(double value, double step);
