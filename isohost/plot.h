// The plot of a registered run, drawn as the host would draw it: the level
// files of the list read from the current folder, the frame in the
// registered shape, the axis ranges as registered (or the data's), and
// under the plot what was registered for the frame.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "isohost/registration.h"
#include "plot/plot.h"

struct RunPlotOptions {
  bool lineLabels = false;  // the level value along each long enough line
  // Told once, before the work starts, when the level files are large
  // enough for the plot to take a noticeable time ("plotting 20 levels, ...").
  std::function<void(const std::string&)> progress;
};

// Writes the plot of the files of registration (read from the current
// folder) to out as SVG; the result's problems name unreadable files and
// damaged lines, in the order of the list.
PlotResult WriteRunPlot(const Registration& registration, std::ostream& out, const RunPlotOptions& options = {});

// The texts of level values (none: not a number) in the shortest decimal
// form that keeps each apart from the levels next to it in value: no
// rounding of more than a hundredth of the gap to its nearest neighbour, and
// never more digits than its own text has.
std::vector<std::string> LevelValueTexts(const std::vector<std::optional<double>>& values,
                                         const std::vector<int>& digits);
// The value of a level file's first line and its count of significant
// digits, or none when it is not a single number.
std::optional<double> LevelValue(const std::string& text, int& digits);
