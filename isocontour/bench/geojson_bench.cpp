// The GeoJSON and CSV outputs of a 1600 × 1400 DEM at 80 levels: as many
// points as its lines have (every crossing of a cell edge and of the two
// diagonals to the cell's centre, counted on a hilly surface), in lines of
// 500 points at UTM-like coordinates of full precision, written through
// LineOutputs to a file in /tmp (rename included).
// Run: build/bin/isocontour_geojson_bench
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "isocontour/outputs.h"

namespace {

constexpr int kColumns = 1600;
constexpr int kRows = 1400;
constexpr int kLevels = 80;
constexpr std::size_t kLinePoints = 500;

double Height(int i, int j) {
  return 500 + 400 * std::sin(i / 90.0) * std::cos(j / 70.0) + 30 * std::sin(i / 7.0) * std::cos(j / 11.0);
}

// The points the lines of the surface hold: each level's crossings of the
// cells' edges (right and up) and diagonals (two a cell, to the centre).
std::size_t CrossingPoints() {
  std::size_t points = 0;
  const double low = 70, step = 860.0 / kLevels;
  auto crossings = [&](double a, double b) {
    const double lo = std::min(a, b), hi = std::max(a, b);
    return static_cast<std::size_t>(std::max(0.0, std::floor((hi - low) / step) - std::floor((lo - low) / step)));
  };
  for (int j = 0; j + 1 < kRows; ++j) {
    for (int i = 0; i + 1 < kColumns; ++i) {
      const double z = Height(i, j);
      const double centre = (z + Height(i + 1, j) + Height(i, j + 1) + Height(i + 1, j + 1)) / 4;
      points += crossings(z, Height(i + 1, j)) + crossings(z, Height(i, j + 1)) + crossings(z, centre) +
                crossings(Height(i + 1, j), centre);
    }
  }
  return points;
}

struct Lines {
  std::vector<double> x, y;
  std::size_t points = 0;
};

const Lines& TheLines() {
  static const Lines lines = [] {
    Lines l;
    l.points = CrossingPoints();
    l.x.resize(l.points);
    l.y.resize(l.points);
    for (std::size_t p = 0; p < l.points; ++p) {
      // Points between nodes 30 m apart, their digits as interpolation gives them.
      l.x[p] = 500000 + 30.0 * static_cast<double>(p % kColumns) + 30.0 * std::fmod(p * 0.6180339887, 1.0);
      l.y[p] = 4600000 + 30.0 * static_cast<double>((p / kColumns) % kRows) + 30.0 * std::fmod(p * 0.4142135623, 1.0);
    }
    return l;
  }();
  return lines;
}

void WriteOutputs(benchmark::State& state, bool geojson) {
  const Lines& lines = TheLines();
  const std::string name = "/tmp/isocontour-bench-" + std::to_string(getpid()) + (geojson ? ".geojson" : ".csv");
  std::size_t bytes = 0;
  for (auto _ : state) {
    OutputOptions options;
    (geojson ? options.geojson : options.csv) = {name};
    LineOutputs outputs;
    std::string error;
    if (!outputs.Open(options, error)) state.SkipWithError(error.c_str());
    for (std::size_t start = 0; start < lines.points; start += kLinePoints) {
      const std::size_t n = std::min(kLinePoints, lines.points - start);
      const int level = static_cast<int>(start / kLinePoints % kLevels);
      outputs.TakeLine(level, 70 + 10.75 * level, &lines.x[start], &lines.y[start], n, false);
    }
    std::vector<std::string> written;
    if (!outputs.Finish(written, error)) state.SkipWithError(error.c_str());
    struct stat status {};
    stat(name.c_str(), &status);
    bytes = static_cast<std::size_t>(status.st_size);
  }
  unlink(name.c_str());
  state.counters["points"] = static_cast<double>(lines.points);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_GeoJson(benchmark::State& state) { WriteOutputs(state, true); }
void BM_Csv(benchmark::State& state) { WriteOutputs(state, false); }

BENCHMARK(BM_GeoJson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
