// The plot's costly steps on large levels: joining segments into paths,
// and the whole plot of many lines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "plot/chains.h"
#include "plot/plot.h"

namespace {

// n segments of closed rings, as a smooth surface's level gives them: in
// the order of the rows they lie in (as the contour run writes them), in
// shuffled order and directions within each band of rows.
std::vector<PlotSegment> Rings(std::size_t n) {
  constexpr std::size_t kPerRing = 4096;
  constexpr std::int32_t kBand = 8;
  std::vector<PlotSegment> segments;
  for (std::size_t ring = 0; segments.size() < n; ++ring) {
    const double radius = 1000.0 + 40.0 * ring;
    auto at = [&](std::size_t i) {
      const double a = 2 * M_PI * static_cast<double>(i % kPerRing) / kPerRing;
      return PlotPoint{static_cast<std::int32_t>(std::lround(radius * std::cos(a))),
                       static_cast<std::int32_t>(std::lround(radius * std::sin(a)))};
    };
    for (std::size_t i = 0; i < kPerRing && segments.size() < n; ++i) segments.push_back({at(i), at(i + 1)});
  }
  std::mt19937 random(1);
  std::shuffle(segments.begin(), segments.end(), random);
  for (std::size_t i = 0; i < segments.size(); i += 2) std::swap(segments[i].a, segments[i].b);
  std::stable_sort(segments.begin(), segments.end(), [](const PlotSegment& p, const PlotSegment& q) {
    return std::min(p.a.y, p.b.y) / kBand < std::min(q.a.y, q.b.y) / kBand;
  });
  return segments;
}

void BM_JoinSegments(benchmark::State& state) {
  const std::vector<PlotSegment> segments = Rings(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Chains chains = JoinSegments(segments);
    benchmark::DoNotOptimize(chains.points.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JoinSegments)->Arg(1 << 14)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Forty levels of rings in data units, each ring of 2048 points: the
// plot's mapping, joining and writing.
void BM_WritePlot(benchmark::State& state) {
  std::vector<PlotLevel> levels(40);
  for (std::size_t l = 0; l < levels.size(); ++l) {
    levels[l].value = static_cast<double>(l);
    for (int ring = 0; ring < 4; ++ring) {
      std::vector<PlotVertex> line;
      const double radius = 0.5 + static_cast<double>(l) * 0.2 + ring * 0.05;
      for (int i = 0; i <= 2048; ++i) {
        const double a = 2 * M_PI * i / 2048;
        line.push_back({radius * std::cos(a), radius * std::sin(a)});
      }
      levels[l].lines.push_back(std::move(line));
    }
  }
  PlotAxes axes{-10, 10, -10, 10, "x", "y", false};
  for (auto _ : state) {
    std::ostringstream out;
    const PlotResult result = WritePlot(axes, levels, {}, out, {});
    benchmark::DoNotOptimize(result.paths);
  }
  state.SetItemsProcessed(state.iterations() * 40 * 4 * 2048);
}
BENCHMARK(BM_WritePlot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
