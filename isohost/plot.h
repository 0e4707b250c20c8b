// The plot of the registered level files, drawn as the host would draw
// them: the frame at its origin and size, the axis ranges with ticks and
// labels, each level in its own colour with a legend of level values.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "isohost/registration.h"

struct PlotResult {
  bool written = false;  // false: the stream failed
  std::size_t levels = 0;
  std::size_t segments = 0;
  std::size_t paths = 0;  // chains drawn
  std::vector<std::string> problems;  // unreadable files, damaged lines
};

// Writes the plot of the files of registration (read from the current
// folder) to out as SVG.
PlotResult WritePlot(const Registration& registration, std::ostream& out);

// Tick positions: steps of 1, 2 or 5 times a power of ten, about count of
// them, between lo and hi (either order); step receives the step.
std::vector<double> AxisTicks(double lo, double hi, int count, double& step);
// A tick's label: as many decimals as the step needs, no "-0".
std::string TickLabel(double value, double step);
// The colour of level i of n, blue for the lowest to red for the highest, "#rrggbb".
std::string LevelColour(std::size_t i, std::size_t n);
