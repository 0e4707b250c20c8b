// Whole lines from the engine: tiny grids laid out as a map (the top row
// first, node (I, J) at x = I, y = J), a recording sink, exact points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "contour/engine.h"
#include "contour/run_memory.h"
#include "contour/test/run_harness.h"

namespace {

struct Point {
  double x;
  double y;
  bool operator==(const Point& other) const { return x == other.x && y == other.y; }
};

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

struct Line {
  int level;
  std::vector<Point> points;
  bool closed;
  bool operator==(const Line& other) const {
    return level == other.level && points == other.points && closed == other.closed;
  }
};

struct Lines {
  EngineEnd end = EngineEnd::kWhole;
  std::vector<Line> lines;
  std::thread::id caller = std::this_thread::get_id();
  bool offThread = false;
  std::vector<Line> At(int level) const {
    std::vector<Line> at;
    for (const Line& line : lines) {
      if (line.level == level) at.push_back(line);
    }
    return at;
  }
};

bool Record(void* context, int level, const double* x, const double* y, std::size_t points, bool closed) {
  Lines& lines = *static_cast<Lines*>(context);
  lines.offThread |= std::this_thread::get_id() != lines.caller;
  Line line{level, {}, closed};
  for (std::size_t k = 0; k < points; ++k) line.points.push_back({x[k], y[k]});
  lines.lines.push_back(line);
  return true;
}

// A grid laid out as a map: rows of values, the top row (the last) first;
// "-" for a node without data.
struct MapGrid {
  GridFrame frame;
  std::vector<double> z;
};

MapGrid Map(const std::vector<std::string>& rows) {
  MapGrid grid;
  std::vector<std::vector<double>> values;
  for (const std::string& row : rows) {
    std::istringstream in(row);
    std::vector<double> values_row;
    for (std::string word; in >> word;) values_row.push_back(word == "-" ? std::nan("") : std::stod(word));
    values.push_back(values_row);
  }
  std::reverse(values.begin(), values.end());
  for (const auto& row : values) grid.z.insert(grid.z.end(), row.begin(), row.end());
  grid.frame = {kReal6Zero, kReal6Zero, kReal6One, kReal6One, static_cast<std::int64_t>(values[0].size()),
                static_cast<std::int64_t>(values.size())};
  return grid;
}

Lines Contour(const GridFrame& frame, const std::vector<double>& z, const std::vector<double>& levels,
              int threads = 2, const EngineCalls& calls = {}) {
  Lines lines;
  lines.end = ContourLines(frame, z.data(), levels.data(), static_cast<int>(levels.size()), threads,
                           {&lines, Record}, calls);
  EXPECT_FALSE(lines.offThread) << "the sink is called on the caller's thread";
  return lines;
}

// The one line of the grid at level.
Line OnlyLine(const GridFrame& frame, const std::vector<double>& z, double level) {
  const Lines lines = Contour(frame, z, {level});
  EXPECT_EQ(lines.end, EngineEnd::kWhole);
  EXPECT_EQ(lines.lines.size(), 1u);
  return lines.lines.empty() ? Line{-1, {{0, 0}}, false} : lines.lines[0];  // a point, so that front() holds
}

// A closed ring turned to start at its least point, for comparing rings
// whatever point they start at.
std::vector<Point> FromLeast(std::vector<Point> ring) {
  ring.pop_back();
  const auto least = std::min_element(ring.begin(), ring.end(), [](const Point& a, const Point& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  std::rotate(ring.begin(), least, ring.end());
  ring.push_back(ring.front());
  return ring;
}

// Twice the signed area: negative for a ring that runs clockwise.
double Area(const std::vector<Point>& ring) {
  double sum = 0;
  for (std::size_t k = 0; k + 1 < ring.size(); ++k) sum += ring[k].x * ring[k + 1].y - ring[k + 1].x * ring[k].y;
  return sum;
}

// The value at (x, y) in the plane of three points.
double InPlane(const Point& a, double za, const Point& b, double zb, const Point& c, double zc, double x, double y) {
  const double det = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
  const double la = ((b.y - c.y) * (x - c.x) + (c.x - b.x) * (y - c.y)) / det;
  const double lb = ((c.y - a.y) * (x - c.x) + (a.x - c.x) * (y - c.y)) / det;
  return la * za + lb * zb + (1 - la - lb) * zc;
}

// The surface of the cells' four triangles at (x, y), NaN outside the cells
// with data: the slow reference the lines are held to.
double Surface(const GridFrame& frame, const std::vector<double>& z, double x, double y) {
  const double u = (x - Real6ToDouble(frame.x0)) / Real6ToDouble(frame.dx);
  const double v = (y - Real6ToDouble(frame.y0)) / Real6ToDouble(frame.dy);
  const auto i = static_cast<std::int64_t>(std::floor(u));
  const auto j = static_cast<std::int64_t>(std::floor(v));
  if (i < 1 || i >= frame.columns || j < 1 || j >= frame.rows) return std::nan("");
  const auto node = [&](std::int64_t a, std::int64_t b) {
    return z[static_cast<std::size_t>((b - 1) * frame.columns + a - 1)];
  };
  const double c[4] = {node(i, j), node(i + 1, j), node(i + 1, j + 1), node(i, j + 1)};
  const Point corner[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const double m = (c[0] + c[1] + c[2] + c[3]) / 4;
  const double p = u - static_cast<double>(i) - 0.5;
  const double q = v - static_cast<double>(j) - 0.5;
  // Triangle k lies on cell edge k: below, right, above, left of M.
  const int k = q <= -std::fabs(p) ? 0 : p >= std::fabs(q) ? 1 : q >= std::fabs(p) ? 2 : 3;
  return InPlane(corner[k], c[k], corner[(k + 1) % 4], c[(k + 1) % 4], {0.5, 0.5}, m, p + 0.5, q + 0.5);
}

// What holds for every line: no point twice in a row, a closed ring closed
// with three points at least, an open line's ends on the grid's border or
// on a cell edge beside a node without data; every piece on its level, with
// the values above on its right.
void ExpectWhole(const Lines& lines, const GridFrame& frame, const std::vector<double>& z,
                 const std::vector<double>& levels) {
  const auto x0 = Real6ToDouble(frame.x0), dx = Real6ToDouble(frame.dx);
  const auto y0 = Real6ToDouble(frame.y0), dy = Real6ToDouble(frame.dy);
  const double step = std::min(std::fabs(dx), std::fabs(dy));
  const auto hasData = [&](std::int64_t i, std::int64_t j) {
    return i >= 1 && i <= frame.columns && j >= 1 && j <= frame.rows &&
           std::isfinite(z[static_cast<std::size_t>((j - 1) * frame.columns + i - 1)]);
  };
  // An end on the border or within a cell one of whose corners has no data.
  const auto endsWell = [&](const Point& p) {
    const double u = (p.x - x0) / dx;
    const double v = (p.y - y0) / dy;
    if (u <= 1 || u >= static_cast<double>(frame.columns) || v <= 1 || v >= static_cast<double>(frame.rows))
      return true;
    const auto i = static_cast<std::int64_t>(std::floor(u));
    const auto j = static_cast<std::int64_t>(std::floor(v));
    for (std::int64_t a = i - 1; a <= i + 2; ++a) {
      for (std::int64_t b = j - 1; b <= j + 2; ++b) {
        if (!hasData(a, b)) return true;
      }
    }
    return false;
  };
  for (const Line& line : lines.lines) {
    SCOPED_TRACE("level " + std::to_string(line.level) + ", from " + ::testing::PrintToString(line.points[0]));
    const double level = levels[static_cast<std::size_t>(line.level)];
    for (std::size_t k = 0; k + 1 < line.points.size(); ++k) {
      const Point& a = line.points[k];
      const Point& b = line.points[k + 1];
      EXPECT_FALSE(a == b) << "point " << k << " twice";
      if (k + 2 < line.points.size()) {
        EXPECT_FALSE(a == line.points[k + 2]) << "out and back at point " << k + 1;
      }
      const double length = std::hypot(b.x - a.x, b.y - a.y);
      if (length < 1e-6 * step) continue;
      const Point middle{(a.x + b.x) / 2, (a.y + b.y) / 2};
      const Point right{(b.y - a.y) / length * 1e-4 * step, -(b.x - a.x) / length * 1e-4 * step};
      const double on = Surface(frame, z, middle.x, middle.y);
      const double rightOf = Surface(frame, z, middle.x + right.x, middle.y + right.y);
      const double leftOf = Surface(frame, z, middle.x - right.x, middle.y - right.y);
      if (std::isfinite(on)) {  // not on the edge of a cell without data
        EXPECT_NEAR(on, level, 1e-6 * (1 + std::fabs(level))) << "piece " << k << " off its level";
      }
      // The values above never on the left; a ridge whose nodes lie on the
      // level has the values below on both sides.
      if (std::isfinite(rightOf) && std::isfinite(leftOf)) {
        EXPECT_FALSE(leftOf > rightOf && leftOf >= level) << "piece " << k << " from " << a << " to " << b;
      }
    }
    if (line.closed) {
      EXPECT_GE(line.points.size(), 4u);
      EXPECT_FALSE(line.points[1] == line.points[line.points.size() - 2]) << "out and back at the first point";
      EXPECT_EQ(line.points.front(), line.points.back());
    } else {
      EXPECT_GE(line.points.size(), 2u);
      EXPECT_TRUE(endsWell(line.points.front())) << line.points.front();
      EXPECT_TRUE(endsWell(line.points.back())) << line.points.back();
    }
  }
}

TEST(ContourLines, ARingAroundAPeakRunsClockwise) {
  // Edges cut 5/8 of the way to the peak, diagonals half way to M (z 2).
  const MapGrid grid = Map({
      "0 0 0",
      "0 8 0",
      "0 0 0",
  });
  const Line ring = OnlyLine(grid.frame, grid.z, 5);
  EXPECT_TRUE(ring.closed);
  const std::vector<Point> expected = {{1.625, 2},    {1.75, 2.25}, {2, 2.375},    {2.25, 2.25}, {2.375, 2},
                                       {2.25, 1.75}, {2, 1.625},   {1.75, 1.75}, {1.625, 2}};
  EXPECT_EQ(FromLeast(ring.points), expected);
  EXPECT_LT(Area(ring.points), 0);  // the values above on the right
}

TEST(ContourLines, OpenLinesEndOnTheBorderWithTheHigherValuesOnTheRight) {
  const MapGrid grid = Map({
      "1 2 3 4",
      "1 2 3 4",
      "1 2 3 4",
  });
  const Line up = OnlyLine(grid.frame, grid.z, 2.25);
  EXPECT_FALSE(up.closed);
  const std::vector<Point> expected = {{2.25, 1}, {2.25, 1.25}, {2.25, 1.75}, {2.25, 2},
                                       {2.25, 2.25}, {2.25, 2.75}, {2.25, 3}};
  EXPECT_EQ(up.points, expected);

  // Falling the other way, and with x running to the left (which turns the
  // cells over): still the higher values on the right.
  const MapGrid falling = Map({
      "4 3 2 1",
      "4 3 2 1",
  });
  const Line down = OnlyLine(falling.frame, falling.z, 2.25);
  EXPECT_EQ(down.points.front(), (Point{2.75, 2}));
  EXPECT_EQ(down.points.back(), (Point{2.75, 1}));
  GridFrame mirrored = falling.frame;
  mirrored.dx = ToReal6(-1);
  const Line turned = OnlyLine(mirrored, falling.z, 2.25);
  EXPECT_EQ(turned.points.front(), (Point{-2.75, 1}));
  EXPECT_EQ(turned.points.back(), (Point{-2.75, 2}));
}

TEST(ContourLines, NodesOnTheLevelGiveOneLineAlongTheCellEdges) {
  // The middle row lies on the level, which counts as above: the line runs
  // along it, from right to left (the higher values above it), once.
  const MapGrid grid = Map({
      "2 2 2",
      "1 1 1",
      "0 0 0",
  });
  const Line along = OnlyLine(grid.frame, grid.z, 1);
  EXPECT_FALSE(along.closed);
  EXPECT_EQ(along.points, (std::vector<Point>{{3, 2}, {2, 2}, {1, 2}}));

  // A ridge on the level: the values above are the ridge alone, and a line
  // runs along it each way.
  const MapGrid ridge = Map({
      "0 0 0",
      "1 1 1",
      "0 0 0",
  });
  const Lines sides = Contour(ridge.frame, ridge.z, {1});
  ASSERT_EQ(sides.lines.size(), 2u);
  EXPECT_EQ(sides.lines[0].points, (std::vector<Point>{{3, 2}, {2, 2}, {1, 2}}));
  EXPECT_EQ(sides.lines[1].points, (std::vector<Point>{{1, 2}, {2, 2}, {3, 2}}));

  // A node on the level inside a ring: the ring passes through it whole.
  const MapGrid plateau = Map({
      "0 0 0 0 0",
      "0 3 3 3 0",
      "0 3 1 3 0",
      "0 3 3 3 0",
      "0 0 0 0 0",
  });
  const Line ring = OnlyLine(plateau.frame, plateau.z, 1);
  EXPECT_TRUE(ring.closed);
  ExpectWhole({EngineEnd::kWhole, {ring}}, plateau.frame, plateau.z, {1});
}

TEST(ContourLines, AWayOutAndBackAlongNodesOnTheLevelIsCutAway) {
  // (3, 1), (3, 2) and (2, 2) lie on the level: the line up the right-hand
  // border would go on to (2, 2) and back.
  const MapGrid grid = Map({
      "0 0 0",
      "0 1 1",
      "2 0 1",
  });
  const Lines lines = Contour(grid.frame, grid.z, {1});
  ASSERT_EQ(lines.lines.size(), 2u);
  const Line& border = lines.lines[0].points[0] == Point{3, 1} ? lines.lines[0] : lines.lines[1];
  EXPECT_EQ(border.points, (std::vector<Point>{{3, 1}, {3, 2}}));
  ExpectWhole(lines, grid.frame, grid.z, {1});

  // The ring round the 2 would run on from (2, 4) up the column of nodes on
  // the level to (2, 5) and back; it closes at (2, 4).
  const MapGrid column = Map({
      "1 0 1",
      "0 1 0",
      "0 1 0",
      "0 2 0",
      "0 1 0",
      "2 0 1",
  });
  const Lines rings = Contour(column.frame, column.z, {1});
  ExpectWhole(rings, column.frame, column.z, {1});
  ASSERT_EQ(rings.lines.size(), 2u);
  const Line& ring = rings.lines[0].closed ? rings.lines[0] : rings.lines[1];
  EXPECT_TRUE(ring.closed);
  EXPECT_EQ(ring.points.front(), (Point{2, 4}));
  EXPECT_EQ(ring.points.size(), 9u);
  EXPECT_LT(Area(ring.points), 0);
}

TEST(ContourLines, ASaddleGivesTwoLinesThatTouchAtTheCentre) {
  // M = 1 lies on the level: both lines pass through it, neither branches.
  const MapGrid grid = Map({
      "2 0",
      "0 2",
  });
  const Lines lines = Contour(grid.frame, grid.z, {1});
  ASSERT_EQ(lines.lines.size(), 2u);
  EXPECT_EQ(lines.lines[0].points, (std::vector<Point>{{1.5, 1}, {1.5, 1.5}, {1, 1.5}}));   // round P1
  EXPECT_EQ(lines.lines[1].points, (std::vector<Point>{{1.5, 2}, {1.5, 1.5}, {2, 1.5}}));   // round P3
  EXPECT_FALSE(lines.lines[0].closed);
  EXPECT_FALSE(lines.lines[1].closed);
}

TEST(ContourLines, ANodeWithoutDataCutsARingOpenOnTheEdgesOfItsCells) {
  const MapGrid grid = Map({
      "0 0 0 0 0",
      "0 8 8 8 0",
      "- 8 8 8 0",
      "0 8 8 8 0",
      "0 0 0 0 0",
  });
  const Line line = OnlyLine(grid.frame, grid.z, 5);
  EXPECT_FALSE(line.closed);
  // Clockwise from the top of the gap round to its bottom, on the row edges
  // of the two cells without data.
  EXPECT_EQ(line.points.front(), (Point{1.625, 4}));
  EXPECT_EQ(line.points.back(), (Point{1.625, 2}));
  for (const Point& p : line.points) EXPECT_FALSE(p.x < 2 && p.y > 2 && p.y < 4) << p;
  ExpectWhole({EngineEnd::kWhole, {line}}, grid.frame, grid.z, {5});
}

// A bowl upside down, 120 levels given from the top down: one clockwise
// ring each, handed on in the order of the levels.
TEST(ContourLines, ManyLevelsOneRingEach) {
  constexpr int kSide = 41;
  std::vector<double> z;
  for (int j = 1; j <= kSide; ++j) {
    for (int i = 1; i <= kSide; ++i) z.push_back(1000 - ((i - 21) * (i - 21) + (j - 21) * (j - 21)));
  }
  const GridFrame frame{ToReal6(-1), ToReal6(-1), kReal6One, kReal6One, kSide, kSide};
  std::vector<double> levels;
  for (int k = 1; k <= 120; ++k) levels.push_back(Real6ToDouble(ToReal6(1000 - k * 3.3L)));
  const Lines lines = Contour(frame, z, levels, 3);
  ASSERT_EQ(lines.lines.size(), 120u);
  for (int k = 0; k < 120; ++k) {
    const Line& ring = lines.lines[static_cast<std::size_t>(k)];
    SCOPED_TRACE("level " + std::to_string(k));
    EXPECT_EQ(ring.level, k);
    EXPECT_TRUE(ring.closed);
    EXPECT_LT(Area(ring.points), 0);
    const double radius = std::sqrt(1000 - levels[static_cast<std::size_t>(k)]);
    for (const Point& p : ring.points) {
      EXPECT_NEAR(std::hypot(p.x - 20, p.y - 20), radius, 0.5) << p;
    }
  }
  ExpectWhole(lines, frame, z, levels);
}

// A rough grid with whole numbers (many nodes on the levels), holes and
// levels in any order, repeats and NaN among them.
struct RoughGrid {
  GridFrame frame;
  std::vector<double> z;
};

RoughGrid Rough(std::int64_t columns, std::int64_t rows) {
  RoughGrid grid{{ToReal6(100), ToReal6(-50), ToReal6(0.25L), ToReal6(0.5L), columns, rows}, {}};
  for (std::int64_t j = 1; j <= rows; ++j) {
    for (std::int64_t i = 1; i <= columns; ++i) {
      const bool hole = (i * 13 + j * 7) % 97 == 0;
      grid.z.push_back(hole ? std::nan("") : static_cast<double>((i * i + 3 * j + i * j) % 9));
    }
  }
  return grid;
}

TEST(ContourLines, WholeLinesThroughNodesOnTheLevelsAndAroundHoles) {
  const RoughGrid grid = Rough(60, 40);
  const std::vector<double> levels = {4, 1, 7, 2.5, std::nan(""), 4};
  const Lines lines = Contour(grid.frame, grid.z, levels);
  ASSERT_EQ(lines.end, EngineEnd::kWhole);
  ExpectWhole(lines, grid.frame, grid.z, levels);
  EXPECT_GT(lines.At(0).size(), 10u);
  EXPECT_TRUE(lines.At(4).empty());
  EXPECT_TRUE(lines.At(5) == [&] {
    std::vector<Line> repeat = lines.At(0);
    for (Line& line : repeat) line.level = 5;
    return repeat;
  }());
  int closed = 0;
  for (const Line& line : lines.lines) closed += line.closed;
  EXPECT_GT(closed, 0);
}

TEST(ContourLines, EveryNumberOfThreadsGivesTheSameLines) {
  const RoughGrid grid = Rough(300, 200);
  std::vector<double> levels;
  for (int r = 0; r < 50; ++r) levels.push_back(r * 0.25 - 1);
  const Lines one = Contour(grid.frame, grid.z, levels, 1);
  ASSERT_GT(one.lines.size(), 1000u);
  ExpectWhole(one, grid.frame, grid.z, levels);
  for (const int threads : {3, 8, 0}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    EXPECT_TRUE(Contour(grid.frame, grid.z, levels, threads).lines == one.lines);
  }
}

// Rows wider than isoliner's run holds: an ellipse across columns 202 and
// 403 is one ring.
TEST(ContourLines, ALineAcrossWideRowsIsOneLine) {
  constexpr std::int64_t kColumns = 450;
  constexpr std::int64_t kRows = 30;
  std::vector<double> z;
  for (std::int64_t j = 1; j <= kRows; ++j) {
    for (std::int64_t i = 1; i <= kColumns; ++i) {
      z.push_back(1000 - static_cast<double>((i - 225) * (i - 225)) / 100 - 4.0 * static_cast<double>((j - 15) * (j - 15)));
    }
  }
  const GridFrame frame{kReal6Zero, kReal6Zero, kReal6One, kReal6One, kColumns, kRows};
  const Line ring = OnlyLine(frame, z, 600);  // x from 25 to 425
  EXPECT_TRUE(ring.closed);
  const auto [least, most] = std::minmax_element(ring.points.begin(), ring.points.end(),
                                                 [](const Point& a, const Point& b) { return a.x < b.x; });
  EXPECT_LT(least->x, 202);
  EXPECT_GT(most->x, 403);
}

bool StopAtOnce(void*, std::int64_t, std::int64_t) { return false; }

TEST(ContourLines, StoppedByProgressOrTheSinkOrWithoutMemory) {
  std::vector<double> z;
  for (int j = 1; j <= 2000; ++j) {
    for (int i = 1; i <= 2000; ++i) z.push_back(std::sin(i * 0.01) * std::cos(j * 0.01));
  }
  const GridFrame frame{kReal6Zero, kReal6Zero, kReal6One, kReal6One, 2000, 2000};
  std::vector<double> levels;
  for (int r = 0; r < 40; ++r) levels.push_back(r * 0.05 - 0.975);
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const Lines stopped = Contour(frame, z, levels, threads, {nullptr, StopAtOnce});
    EXPECT_EQ(stopped.end, EngineEnd::kStopped);
    EXPECT_TRUE(stopped.lines.empty());

    int taken = 0;
    const LineSink failing{&taken, [](void* context, int, const double*, const double*, std::size_t, bool) {
                             return ++*static_cast<int*>(context) < 5;
                           }};
    EXPECT_EQ(ContourLines(frame, z.data(), levels.data(), 40, threads, failing), EngineEnd::kSinkFailed);
    EXPECT_EQ(taken, 5);

    // Without memory from the start, or once the columns' coordinates have
    // theirs (the workers' first allocation fails).
    for (const int allocations : {0, 2}) {
      allocationsLeft = allocations;
      const RunAllocator before = SetRunAllocator(LimitedAllocator);
      const Lines starved = Contour(frame, z, levels, threads);
      SetRunAllocator(before);
      EXPECT_EQ(starved.end, EngineEnd::kNoMemory) << allocations << " allocations";
    }
  }
}

}  // namespace
