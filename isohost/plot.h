// The plot of the registered level files, drawn as the host would draw
// them: the frame in the registered shape, the axis ranges with ticks and
// labels, each level in its own colour with a legend of level values and
// file names, optionally the level values along the lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "isohost/registration.h"

struct PlotOptions {
  bool lineLabels = false;  // the level value along each long enough line
  // Told once, before the work starts, when the level files are large
  // enough for the plot to take a noticeable time ("plotting 20 levels, ...").
  std::function<void(const std::string&)> progress;
};

struct PlotResult {
  bool written = false;  // false: the stream failed
  std::size_t levels = 0;
  std::size_t segments = 0;
  std::size_t paths = 0;  // chains drawn
  std::size_t lineLabels = 0;
  std::vector<std::string> problems;  // unreadable files, damaged lines
};

// Writes the plot of the files of registration (read from the current
// folder) to out as SVG.
PlotResult WritePlot(const Registration& registration, std::ostream& out, const PlotOptions& options = {});

// Tick positions: steps of 1, 2 or 5 times a power of ten, about count of
// them, between lo and hi (either order); step receives the step.
std::vector<double> AxisTicks(double lo, double hi, int count, double& step);
// A tick's label: as many decimals as the step needs, no "-0".
std::string TickLabel(double value, double step);
// The colour of level i of n on a perceptually uniform scale readable by
// the colour-blind (viridis, without its palest end), "#rrggbb".
std::string LevelColour(std::size_t i, std::size_t n);
// The texts of level values (none: not a number) in the shortest decimal
// form that keeps each apart from the levels next to it in value: no
// rounding of more than a hundredth of the gap to its nearest neighbour, and
// never more digits than its own text has.
std::vector<std::string> LevelValueTexts(const std::vector<std::optional<double>>& values,
                                         const std::vector<int>& digits);
// The value of a level file's first line and its count of significant
// digits, or none when it is not a single number.
std::optional<double> LevelValue(const std::string& text, int& digits);
