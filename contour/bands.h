// Filled bands between consecutive levels, from the same four triangles a
// cell is split into, each triangle cut at the band's two levels, dissolved
// into polygons with holes.
#pragma once

#include <cstddef>
#include <vector>

#include "contour/engine.h"

struct BandPoint {
  double x;
  double y;
};

// One polygon: rings[0] the outer ring, counter-clockwise; the others its
// holes, clockwise. Every ring closed (its last point is its first).
struct BandPolygon {
  std::vector<std::vector<BandPoint>> rings;
};

// band b of levelCount + 1: b = 0 lies below levels[0], b = levelCount at or
// above levels[levelCount - 1], else in [levels[b - 1], levels[b]). A node
// equal to a level counts as just above it, as for ContourLines. take is
// called on the caller's thread, bands in order, each band's polygons in a
// fixed order whatever the threads; false stops the run.
struct BandSink {
  void* context = nullptr;
  bool (*take)(void* context, int band, const BandPolygon& polygon) = nullptr;
};

// levels: levelCount stored values, ascending and distinct. The bands
// partition the cells with data: their areas add up to the area of those
// cells; cells with a corner without data (NaN) belong to no band.
EngineEnd ContourBands(const GridFrame& frame, const double* z, const double* levels, int levelCount, int threads,
                       const BandSink& sink, const EngineCalls& calls = {});
