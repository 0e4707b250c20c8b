// Costs of cell contouring on the cells of the run benchmark's surface
// (z = sin(0.05 I) cos(0.05 J), 20 levels from -0.95 by 0.1), the level
// files going to /dev/null: the plain CellSegments for every level, and the
// run's path (the cell prepared once, the levels outside its range skipped).
// Run: build/bin/contour_cell_bench
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "contour/cell.h"
#include "contour/contour.h"

namespace {

constexpr int kLevels = 20;

struct Cells {
  std::vector<GridPoint> corners;  // four per cell, P1..P4
  std::vector<Real6> levels;
  // The same as the run holds them: stored values as doubles, with the
  // texts of the coordinates.
  std::vector<CellTexts> texts;
  std::vector<PreparedCell> prepared;
};

// Cells of rows of 202 nodes, as the run forms them.
const Cells& SurfaceCells() {
  static const Cells cells = [] {
    Cells c;
    const long double step = FromReal6(ToReal6(0.05L));
    auto node = [&](int i, int j) {
      const long double x = FromReal6(ToReal6(i * step));
      const long double y = FromReal6(ToReal6(j * step));
      return GridPoint{ToReal6(x), ToReal6(y), ToReal6(std::sin(0.05L * i) * std::cos(0.05L * j))};
    };
    // Five rows spread over the surface: its shapes, in a cache-sized set.
    for (int j = 2; j <= 202; j += 40) {
      for (int i = 2; i <= 202; ++i) {
        for (const GridPoint& p : {node(i - 1, j - 1), node(i, j - 1), node(i, j), node(i - 1, j)}) {
          c.corners.push_back(p);
        }
      }
    }
    c.texts.resize(c.corners.size() / 4);  // never moved again: the cells point into it
    for (std::size_t k = 0; k < c.corners.size(); k += 4) {
      const GridPoint* p = &c.corners[k];
      c.prepared.push_back(PrepareCell(p[0], p[1], p[2], p[3], false, c.texts[k / 4]));
    }
    for (int r = 1; r <= kLevels; ++r) {
      c.levels.push_back(ToReal6(FromReal6(ToReal6(-0.95L)) + (r - 1) * FromReal6(ToReal6(0.1L))));
    }
    return c;
  }();
  return cells;
}

void CountCells(benchmark::State& state, std::int64_t cells) {
  state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(cells),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CellSegmentsEveryLevel(benchmark::State& state) {
  const Cells& c = SurfaceCells();
  TextWriter sink;
  sink.Create("/dev/null");
  std::size_t cell = 0;
  std::int64_t cells = 0;
  for (auto _ : state) {
    const GridPoint* p = &c.corners[4 * cell];
    for (const Real6 level : c.levels) CellSegments(p[0], p[1], p[2], p[3], level, sink, false);
    cell = (cell + 1) % (c.corners.size() / 4);
    ++cells;
  }
  CountCells(state, cells);
  sink.Close();
}
BENCHMARK(BM_CellSegmentsEveryLevel);

void BM_PreparedCellInRangeLevels(benchmark::State& state) {
  const Cells& c = SurfaceCells();
  double levels[kLevels];
  for (int r = 0; r < kLevels; ++r) levels[r] = Real6ToDouble(c.levels[static_cast<std::size_t>(r)]);
  TextWriter sink;
  sink.Create("/dev/null");
  std::size_t cell = 0;
  std::int64_t cells = 0;
  std::int64_t calls = 0;
  for (auto _ : state) {
    // Filled point by point and completed, as the run does for every cell
    // (a copy of the whole record would be read back before it is stored).
    const PreparedCell& from = c.prepared[cell];
    PreparedCell prepared;
    for (int k = 0; k < 5; ++k) {
      prepared.pass[0][k] = from.pass[0][k];
      prepared.xText[0][k] = from.xText[0][k];
      prepared.yText[k] = from.yText[k];
    }
    CompleteCell(prepared, false);
    for (const double level : levels) {
      if (!LevelWithinCell(prepared, level)) continue;
      PreparedCellSegments(prepared, level, false, sink);
      ++calls;
    }
    cell = (cell + 1) % (c.corners.size() / 4);
    ++cells;
  }
  CountCells(state, cells);
  state.counters["levels_per_cell"] = static_cast<double>(calls) / static_cast<double>(cells);
  sink.Close();
}
BENCHMARK(BM_PreparedCellInRangeLevels);

}  // namespace

BENCHMARK_MAIN();
