// Plots of contour lines as SVG: the frame, the axes with ticks and
// labels, each level in its own colour with a legend of values or a colour
// bar, the level values along the lines. isohost's plot of a registered run
// and isocontour's map are both drawn here.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct PlotVertex {
  double x;
  double y;
};

// Segments handed to the plot count at a time: segment k runs from
// ends[2k] to ends[2k + 1], in data units.
using PlotSegmentSink = std::function<void(const PlotVertex* ends, std::size_t count)>;

// One level: its value, its lines in data units.
struct PlotLevel {
  double value = 0;
  std::string text;  // the value as the legend shows it; empty: made from value
  std::string name;  // the legend's second column (a file name), or empty
  std::string mark;  // "(damaged)", or empty
  std::vector<std::vector<PlotVertex>> lines;
  // Levels too large to hold in data units (isohost's level files): when
  // set, called once, perhaps on a thread of its own, to hand the level's
  // segments to the sink; returns the mark to show instead of mark, or "".
  std::function<std::string(const PlotSegmentSink&)> segments;
};

// The band between two levels, filled (isocontour's polygons); rings as
// the bands give them, the first outer.
struct PlotBand {
  double minimum = 0;
  double maximum = 0;
  std::vector<std::vector<std::vector<PlotVertex>>> polygons;
};

enum class PlotAspect {
  kAuto,   // geographic coordinates: kGeo; else kEqual
  kEqual,  // one unit of x as long as one of y
  kGeo,    // x scaled by cos(mid-latitude)
  kFrame,  // the frame's shape as given (isohost: the registered frame)
};

struct PlotAxes {
  double xMin = 0;
  double xMax = 1;
  double yMin = 0;
  double yMax = 1;
  std::string xLabel;  // "x (metre)", or empty
  std::string yLabel;
  bool geographic = false;  // degrees of longitude and latitude
};

struct PlotOptions {
  PlotAspect aspect = PlotAspect::kAuto;
  double frameWidth = 0;  // kFrame: the frame's shape
  double frameHeight = 0;
  int width = 1000;       // the picture's width in pixels
  std::string title;
  std::string footer;     // lines under the plot, split at '\n' (isohost: the host frame), or empty
  bool lineLabels = false;  // the level value along each long enough line
  // Told once, before the work starts, when the plot will take a noticeable time.
  std::function<void(const std::string&)> progress;
};

struct PlotResult {
  bool written = false;  // false: the stream failed
  std::size_t levels = 0;    // level values drawn (levels of one value count once)
  std::size_t segments = 0;  // segments and line pieces handed in
  std::size_t paths = 0;     // lines drawn
  std::size_t lineLabels = 0;
  std::vector<std::string> problems;
};

// The plot of levels (and bands, under the lines) to out as SVG. The plot
// area is one <rect class="plot-area">; each level's lines are one
// <g class="level" data-level="VALUE" stroke="COLOUR">. Colours: one
// viridis colour per level value, in value order; the levels of one value
// (the tiles of a grid) are drawn as one, their lines joined where their
// ends meet. Up to 12 levels a legend of values, beyond a colour bar with
// ticks at the levels. The same bytes on any number of threads and for any
// order of levels of distinct values.
PlotResult WritePlot(const PlotAxes& axes, const std::vector<PlotLevel>& levels, const std::vector<PlotBand>& bands,
                     std::ostream& out, const PlotOptions& options = {});
