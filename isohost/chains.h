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

// Collects segments one by one and joins them into chains. Segments of no
// length and repeats of a segment (in either direction) are dropped; points
// in the middle of a straight run are left out. Every other segment is
// drawn exactly once. Chains start at the open ends first (in the order the
// points first came), so an open line comes out whole; where more than two
// segments meet, a chain goes on through the point and the others start
// their own chains. Points are found by hashing, so the cost grows with the
// segments, not with their logarithm too.
class ChainBuilder {
 public:
  ChainBuilder();
  void Add(PlotPoint a, PlotPoint b);
  // Adds count segments, looking their points up a few ahead so that the
  // table's memory is fetched while the segments before are added.
  void Add(const PlotSegment* segments, std::size_t count);
  // The chains of everything added; the builder is empty again.
  Chains Finish();
  std::size_t Points() const { return nodeKeys_.size(); }

 private:
  struct Slot {
    std::uint64_t key;
    std::uint32_t node;
  };
  std::uint32_t NodeOf(std::uint64_t key);
  void Grow();
  void Prefetch(std::uint64_t key) const;

  std::vector<Slot> slots_;  // open addressing, linear probing
  int slotBits_ = 0;
  std::vector<std::uint64_t> nodeKeys_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;
  std::uint64_t lastKey_ = ~std::uint64_t{0};  // the end of the segment before, often the next one's start
  std::uint32_t lastNode_ = 0;
};

// The chains of segments, as a ChainBuilder given them in order makes them.
Chains JoinSegments(const std::vector<PlotSegment>& segments);
