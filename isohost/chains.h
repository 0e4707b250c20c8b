// Joining a level's segments into paths: segments whose ends fall on the
// same point of the plot are chained, so that each contour line is drawn as
// one path instead of thousands of separate strokes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A point of the plot in its resolution: tenths of a plot pixel.
struct PlotPoint {
  std::int32_t x;
  std::int32_t y;
  bool operator==(const PlotPoint&) const = default;
};

struct PlotSegment {
  PlotPoint a;
  PlotPoint b;
};

// Chain c is points[starts[c]] .. points[starts[c + 1] - 1]; a closed line
// ends on its first point.
struct Chains {
  std::vector<PlotPoint> points;
  std::vector<std::size_t> starts;  // one more than there are chains

  std::size_t Count() const { return starts.empty() ? 0 : starts.size() - 1; }
};

// Joins segments into chains. Segments of no length and repeats of a segment
// (in either direction) are dropped; points in the middle of a straight run
// are left out. Every other segment is drawn exactly once. Chains start at
// the open ends first, so an open line comes out whole; where more than two
// segments meet, a chain goes on through the point and the others start
// their own chains.
Chains JoinSegments(std::vector<PlotSegment> segments);
