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
// their own chains.
//
// Points are found through two small hash tables, the points met lately and
// those met before them, each of kRecentPoints: a level file comes row by
// row, so a point is met again within a row or two, and the tables stay
// small enough for the processor's cache. When the newer table is full the
// older one is emptied and takes its place. A point met again after more
// than kRecentPoints others becomes a second point at the same place: its
// chains end there instead of going through (drawn the same, in two paths),
// and a repeat of a segment that far back is drawn twice over itself.
class ChainBuilder {
 public:
  static constexpr std::size_t kRecentPoints = 1 << 15;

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
  void Prefetch(std::uint64_t key) const;

  // Open addressing with linear probing, each table at most half full.
  std::vector<Slot> newer_, older_;
  std::size_t newerCount_ = 0;
  std::vector<std::uint64_t> nodeKeys_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges_;
  std::uint64_t lastKey_ = ~std::uint64_t{0};  // the end of the segment before, often the next one's start
  std::uint32_t lastNode_ = 0;
};

// The chains of segments, as a ChainBuilder given them in order makes them.
Chains JoinSegments(const std::vector<PlotSegment>& segments);
