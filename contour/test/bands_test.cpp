// Band polygons: small visible grids whose bands are known, and grids with
// ties, no-data holes and saddles held to what a GIS asks of them: valid
// polygons (GEOS through OGR), right-hand rings, areas that add up to the
// cells with data, no two bands overlapping, the same polygons on any
// number of threads.
#include "contour/bands.h"

#include <gtest/gtest.h>
#include <ogr_api.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kNoData = std::numeric_limits<double>::quiet_NaN();

struct Band {
  int band;
  BandPolygon polygon;
};

struct Recorded {
  EngineEnd end;
  std::vector<Band> bands;
};

// Nodes at x0 + I·dx, y0 + J·dy from I, J = 1.
GridFrame Frame(std::int64_t columns, std::int64_t rows, double x0 = 0, double y0 = 0, double dx = 1, double dy = 1) {
  GridFrame frame;
  frame.x0 = ToReal6(x0);
  frame.y0 = ToReal6(y0);
  frame.dx = ToReal6(dx);
  frame.dy = ToReal6(dy);
  frame.columns = columns;
  frame.rows = rows;
  return frame;
}

Recorded Bands(const GridFrame& frame, const std::vector<double>& z, const std::vector<double>& levels,
               int threads = 1) {
  Recorded recorded{};
  const BandSink sink{&recorded.bands, [](void* context, int band, const BandPolygon& polygon) {
                        static_cast<std::vector<Band>*>(context)->push_back({band, polygon});
                        return true;
                      }};
  recorded.end = ContourBands(frame, z.data(), levels.data(), static_cast<int>(levels.size()), threads, sink);
  return recorded;
}

long double RingArea(const std::vector<BandPoint>& ring) {
  long double twice = 0;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
    twice += static_cast<long double>(ring[k].x) * ring[k + 1].y - static_cast<long double>(ring[k + 1].x) * ring[k].y;
  }
  return twice / 2;
}

long double PolygonArea(const BandPolygon& polygon) {
  long double area = 0;
  for (const auto& ring : polygon.rings) area += RingArea(ring);
  return area;
}

OGRGeometryH Geometry(const BandPolygon& polygon) {
  OGRGeometryH geometry = OGR_G_CreateGeometry(wkbPolygon);
  for (const auto& ring : polygon.rings) {
    OGRGeometryH linear = OGR_G_CreateGeometry(wkbLinearRing);
    for (const BandPoint& p : ring) OGR_G_AddPoint_2D(linear, p.x, p.y);
    OGR_G_AddGeometryDirectly(geometry, linear);
  }
  return geometry;
}

// The area of the cells whose four corners hold data, from the stored node
// coordinates as the bands place them.
long double DataArea(const GridFrame& frame, const std::vector<double>& z) {
  auto x = [&](std::int64_t i) { return Real6ToDouble(ToReal6(FromReal6(frame.x0) + (i + 1) * FromReal6(frame.dx))); };
  auto y = [&](std::int64_t j) { return Real6ToDouble(ToReal6(FromReal6(frame.y0) + (j + 1) * FromReal6(frame.dy))); };
  long double area = 0;
  for (std::int64_t j = 1; j < frame.rows; ++j) {
    for (std::int64_t i = 1; i < frame.columns; ++i) {
      const auto at = [&](std::int64_t a, std::int64_t b) {
        return z[static_cast<std::size_t>(b * frame.columns + a)];
      };
      if (std::isnan(at(i - 1, j - 1)) || std::isnan(at(i, j - 1)) || std::isnan(at(i, j)) ||
          std::isnan(at(i - 1, j))) {
        continue;
      }
      area += std::fabs((static_cast<long double>(x(i)) - x(i - 1)) * (static_cast<long double>(y(j)) - y(j - 1)));
    }
  }
  return area;
}

// Everything a GIS asks of the bands of one grid.
void ExpectPartition(const GridFrame& frame, const std::vector<double>& z, const std::vector<double>& levels) {
  const Recorded recorded = Bands(frame, z, levels);
  ASSERT_EQ(recorded.end, EngineEnd::kWhole);
  long double total = 0;
  int previous = 0;
  OGRGeometryH all = OGR_G_CreateGeometry(wkbMultiPolygon);
  for (const Band& b : recorded.bands) {
    SCOPED_TRACE("band " + std::to_string(b.band));
    EXPECT_GE(b.band, previous);  // bands in order
    EXPECT_LE(b.band, static_cast<int>(levels.size()));
    previous = b.band;
    ASSERT_FALSE(b.polygon.rings.empty());
    for (std::size_t r = 0; r < b.polygon.rings.size(); ++r) {
      const auto& ring = b.polygon.rings[r];
      ASSERT_GE(ring.size(), 4u);
      EXPECT_EQ(ring.front().x, ring.back().x);
      EXPECT_EQ(ring.front().y, ring.back().y);
      // Outer ring counter-clockwise, holes clockwise.
      if (r == 0) {
        EXPECT_GT(RingArea(ring), 0);
      } else {
        EXPECT_LT(RingArea(ring), 0);
      }
    }
    OGRGeometryH geometry = Geometry(b.polygon);
    EXPECT_TRUE(OGR_G_IsValid(geometry));
    EXPECT_NEAR(OGR_G_Area(geometry), static_cast<double>(PolygonArea(b.polygon)), 1e-9 * (1 + OGR_G_Area(geometry)));
    total += PolygonArea(b.polygon);
    OGR_G_AddGeometryDirectly(all, geometry);
  }
  const long double data = DataArea(frame, z);
  EXPECT_NEAR(static_cast<double>(total), static_cast<double>(data), 1e-9 * static_cast<double>(data));
  // No overlaps: the union covers as much as the parts add up to.
  OGRGeometryH joined = OGR_G_UnionCascaded(all);
  ASSERT_NE(joined, nullptr);
  EXPECT_NEAR(OGR_G_Area(joined), static_cast<double>(data), 1e-9 * static_cast<double>(data));
  OGR_G_DestroyGeometry(joined);
  OGR_G_DestroyGeometry(all);
}

std::vector<int> BandsOf(const Recorded& recorded) {
  std::vector<int> bands;
  for (const Band& b : recorded.bands) bands.push_back(b.band);
  return bands;
}

TEST(ContourBands, APeakGivesADiscAndTheBandBelowARingAroundIt) {
  const std::vector<double> z = {
      0, 0, 0, 0, 0,  //
      0, 1, 1, 1, 0,  //
      0, 1, 4, 1, 0,  //
      0, 1, 1, 1, 0,  //
      0, 0, 0, 0, 0,  //
  };
  const GridFrame frame = Frame(5, 5);
  const Recorded recorded = Bands(frame, z, {2});
  ASSERT_EQ(BandsOf(recorded), (std::vector<int>{0, 1}));
  const BandPolygon& below = recorded.bands[0].polygon;
  const BandPolygon& above = recorded.bands[1].polygon;
  ASSERT_EQ(below.rings.size(), 2u);  // the grid's square with the peak cut out
  ASSERT_EQ(above.rings.size(), 1u);
  EXPECT_DOUBLE_EQ(static_cast<double>(RingArea(below.rings[0])), 16.0);
  EXPECT_DOUBLE_EQ(static_cast<double>(-RingArea(below.rings[1])), static_cast<double>(RingArea(above.rings[0])));
  // The disc lies around the peak at (3, 3) in node units, at most a cell away.
  for (const BandPoint& p : above.rings[0]) {
    EXPECT_LT(std::fabs(p.x - 3), 1);
    EXPECT_LT(std::fabs(p.y - 3), 1);
  }
  ExpectPartition(frame, z, {2});
  ExpectPartition(frame, z, {0.5, 1, 2, 3});  // 1: a ring of nodes on the level
}

TEST(ContourBands, NodesOnALevelLieInTheBandAbove) {
  // z = column: the levels 1 and 2 run along nodes, band edges on the columns.
  std::vector<double> ramp;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) ramp.push_back(i);
  }
  const GridFrame frame = Frame(4, 3);
  const Recorded recorded = Bands(frame, ramp, {1, 2});
  ASSERT_EQ(BandsOf(recorded), (std::vector<int>{0, 1, 2}));
  for (const Band& b : recorded.bands) {
    SCOPED_TRACE(b.band);
    ASSERT_EQ(b.polygon.rings.size(), 1u);
    EXPECT_DOUBLE_EQ(static_cast<double>(RingArea(b.polygon.rings[0])), 2.0);  // one column of two cells
    double left = 1e9;
    for (const BandPoint& p : b.polygon.rings[0]) left = std::min(left, p.x);
    EXPECT_EQ(left, b.band + 1);
  }
  ExpectPartition(frame, ramp, {1, 2});

  // A flat grid on a level: all of it above, nothing below.
  const std::vector<double> flat(12, 1);
  const Recorded level = Bands(frame, flat, {0, 1, 2});
  ASSERT_EQ(BandsOf(level), (std::vector<int>{2}));
  EXPECT_DOUBLE_EQ(static_cast<double>(PolygonArea(level.bands[0].polygon)), 6.0);
  // A ridge exactly on the level with the band below on both sides: no
  // seam along it, and nothing of zero width above.
  const std::vector<double> ridge = {0, 0, 0, 1, 1, 1, 0, 0, 0};
  const Recorded below = Bands(Frame(3, 3), ridge, {1});
  ASSERT_EQ(BandsOf(below), (std::vector<int>{0}));
  ASSERT_EQ(below.bands[0].polygon.rings.size(), 1u);
  EXPECT_DOUBLE_EQ(static_cast<double>(PolygonArea(below.bands[0].polygon)), 4.0);
  // A plateau on a level in a ramp: the level's band keeps it whole.
  ExpectPartition(Frame(4, 4), {0, 1, 1, 2, 0, 1, 1, 2, 1, 1, 1, 1, 2, 2, 1, 0}, {1});
}

TEST(ContourBands, ASaddleSplitsEachBandIntoTwoPolygonsTouchingAtTheCentre) {
  // One cell, high corners P1 and P3: the centre is exactly 1, on the level,
  // where all four pieces meet.
  const std::vector<double> z = {2, 0, 0, 2};
  const GridFrame frame = Frame(2, 2);
  const Recorded recorded = Bands(frame, z, {1});
  ASSERT_EQ(BandsOf(recorded), (std::vector<int>{0, 0, 1, 1}));
  for (const Band& b : recorded.bands) {
    ASSERT_EQ(b.polygon.rings.size(), 1u);
    EXPECT_DOUBLE_EQ(static_cast<double>(RingArea(b.polygon.rings[0])), 0.25);
  }
  ExpectPartition(frame, z, {1});
  // Off the centre's value the pieces of one band join through it.
  ExpectPartition(frame, z, {0.5});
  ExpectPartition(frame, z, {1.5});
  // A node on the level whose neighbours go below and above in turn.
  ExpectPartition(Frame(3, 3), {2, 0, 2, 0, 1, 0, 2, 0, 2}, {1});
}

TEST(ContourBands, EachHoleGoesToThePolygonAroundIt) {
  // Two hills above the level, the second with a crater: band 1 is a
  // small polygon and a ring with a hole; band 0 the rest of the grid with
  // both hills as holes, and the crater's floor as a polygon of its own.
  const std::vector<double> z = {
      0, 0, 0, 0, 0, 0, 0,  //
      0, 3, 0, 3, 3, 3, 0,  //
      0, 0, 0, 3, 1, 3, 0,  //
      0, 0, 0, 3, 3, 3, 0,  //
      0, 0, 0, 0, 0, 0, 0,  //
  };
  const GridFrame frame = Frame(7, 5);
  const Recorded recorded = Bands(frame, z, {2});
  ASSERT_EQ(BandsOf(recorded), (std::vector<int>{0, 0, 1, 1}));
  std::vector<std::size_t> rings;
  for (const Band& b : recorded.bands) rings.push_back(b.polygon.rings.size());
  // The first of each band lies by the left-hand hill; the crater's hole
  // belongs to the ring around it, not to the other hill.
  EXPECT_EQ(rings, (std::vector<std::size_t>{3, 1, 1, 2}));
  EXPECT_LT(recorded.bands[2].polygon.rings[0][0].x, 3.5);
  EXPECT_GT(recorded.bands[3].polygon.rings[0][0].x, 3.5);
  ExpectPartition(frame, z, {2});
}

TEST(ContourBands, CellsWithoutDataBelongToNoBand) {
  std::vector<double> z(36, 0);
  for (int j = 0; j < 6; ++j) {
    for (int i = 0; i < 6; ++i) z[j * 6 + i] = i + j;
  }
  z[2 * 6 + 2] = kNoData;  // four cells round it go
  const GridFrame frame = Frame(6, 6);
  const Recorded recorded = Bands(frame, z, {1, 9});
  long double total = 0;
  int holes = 0;
  for (const Band& b : recorded.bands) {
    total += PolygonArea(b.polygon);
    holes += static_cast<int>(b.polygon.rings.size()) - 1;
  }
  EXPECT_DOUBLE_EQ(static_cast<double>(total), 25.0 - 4.0);
  EXPECT_EQ(holes, 1);  // the hole lies within the band of [1, 9)
  ExpectPartition(frame, z, {3, 6});
  // Two holes touching at a corner, and a hole on the border.
  z[3 * 6 + 3] = kNoData;
  z[0 * 6 + 4] = kNoData;
  ExpectPartition(frame, z, {2, 3, 6});
  // No data at all: no polygons.
  EXPECT_TRUE(Bands(frame, std::vector<double>(36, kNoData), {1}).bands.empty());
}

// A grid of hills with ties to the levels, no-data patches and a frame
// that may run right to left or top to bottom.
std::vector<double> Hills(int columns, int rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<double> z(static_cast<std::size_t>(columns * rows));
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      const double value = 3 * std::sin(i * 0.37) * std::cos(j * 0.29) + (random() % 8) * 0.25;
      z[static_cast<std::size_t>(j * columns + i)] = std::round(value * 4) / 4;  // many on a level
    }
  }
  for (int patch = 0; patch < 4; ++patch) {
    const int i = static_cast<int>(random() % static_cast<unsigned>(columns));
    const int j = static_cast<int>(random() % static_cast<unsigned>(rows));
    for (int k = 0; k < 3; ++k) z[static_cast<std::size_t>(j * columns + (i + k) % columns)] = kNoData;
  }
  return z;
}

TEST(ContourBands, GridsWithTiesAndHolesGiveValidBandsThatCoverTheData) {
  const std::vector<double> levels = {-2, -1, -0.5, 0, 0.25, 1, 2.5};
  struct Case {
    const char* name;
    GridFrame frame;
  };
  const Case cases[] = {
      {"plain", Frame(31, 23)},
      {"right to left", Frame(31, 23, 100, 0, -0.5, 2)},
      {"top to bottom, away from zero", Frame(31, 23, 5e5, 4e6, 30, -30)},
  };
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      ExpectPartition(c.frame, Hills(31, 23, seed), levels);
    }
  }
}

bool SameBands(const Recorded& a, const Recorded& b) {
  if (a.end != b.end || a.bands.size() != b.bands.size()) return false;
  for (std::size_t k = 0; k < a.bands.size(); ++k) {
    const BandPolygon& p = a.bands[k].polygon;
    const BandPolygon& q = b.bands[k].polygon;
    if (a.bands[k].band != b.bands[k].band || p.rings.size() != q.rings.size()) return false;
    for (std::size_t r = 0; r < p.rings.size(); ++r) {
      if (p.rings[r].size() != q.rings[r].size()) return false;
      for (std::size_t n = 0; n < p.rings[r].size(); ++n) {
        if (std::bit_cast<std::uint64_t>(p.rings[r][n].x) != std::bit_cast<std::uint64_t>(q.rings[r][n].x) ||
            std::bit_cast<std::uint64_t>(p.rings[r][n].y) != std::bit_cast<std::uint64_t>(q.rings[r][n].y)) {
          return false;
        }
      }
    }
  }
  return true;
}

TEST(ContourBands, EveryNumberOfThreadsGivesTheSamePolygons) {
  const std::vector<double> z = Hills(240, 170, 7);
  std::vector<double> levels;
  for (int k = 0; k < 25; ++k) levels.push_back(-3 + 0.25 * k);
  const GridFrame frame = Frame(240, 170, 1000, 2000, 0.5, 0.5);
  const Recorded one = Bands(frame, z, levels, 1);
  ASSERT_EQ(one.end, EngineEnd::kWhole);
  ASSERT_GT(one.bands.size(), 25u);
  for (const int threads : {2, 5, 16}) {
    SCOPED_TRACE(threads);
    EXPECT_TRUE(SameBands(one, Bands(frame, z, levels, threads)));
  }
}

TEST(ContourBands, ASinkThatFailsOrAStopEndsTheRun) {
  const std::vector<double> z = Hills(40, 30, 3);
  const std::vector<double> levels = {-1, 0, 1};
  const GridFrame frame = Frame(40, 30);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    int taken = 0;
    const BandSink failing{&taken,
                           [](void* context, int, const BandPolygon&) { return ++*static_cast<int*>(context) < 2; }};
    EXPECT_EQ(ContourBands(frame, z.data(), levels.data(), 3, threads, failing), EngineEnd::kSinkFailed);
    EXPECT_EQ(taken, 2);
    const BandSink counting{&taken, [](void*, int, const BandPolygon&) { return true; }};
    const EngineCalls stop{nullptr, [](void*, std::int64_t, std::int64_t) { return false; }};
    EXPECT_EQ(ContourBands(frame, z.data(), levels.data(), 3, threads, counting, stop), EngineEnd::kStopped);
  }
}

}  // namespace
