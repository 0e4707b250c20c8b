// Band polygons of a terrain-like surface of 1600 × 1400 nodes (a few
// wavelengths of hills with a fine ripple, so that contours are long and
// many), at 80 levels over its range, on one thread and on several. The
// process's peak resident size is reported with each, the surface (18 MB)
// included.
// Run: build/bin/contour_bands_bench
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "contour/bands.h"

namespace {

constexpr std::int64_t kColumns = 1600;
constexpr std::int64_t kRows = 1400;
constexpr int kLevels = 80;

const std::vector<double>& Surface() {
  static const std::vector<double> z = [] {
    std::vector<double> values(static_cast<std::size_t>(kColumns * kRows));
    for (std::int64_t j = 0; j < kRows; ++j) {
      for (std::int64_t i = 0; i < kColumns; ++i) {
        const double x = static_cast<double>(i);
        const double y = static_cast<double>(j);
        const double height = 400 * std::sin(x / 170) * std::cos(y / 130) + 150 * std::sin((x + 2 * y) / 61) +
                              20 * std::sin(x / 7.3) * std::sin(y / 5.9);
        values[static_cast<std::size_t>(j * kColumns + i)] = Real6ToDouble(ToReal6(height));
      }
    }
    return values;
  }();
  return z;
}

void BM_Bands(benchmark::State& state) {
  const std::vector<double>& z = Surface();
  GridFrame frame;
  frame.x0 = ToReal6(500000);
  frame.y0 = ToReal6(4000000);
  frame.dx = ToReal6(30);
  frame.dy = ToReal6(-30);
  frame.columns = kColumns;
  frame.rows = kRows;
  std::vector<double> levels;
  for (int k = 0; k < kLevels; ++k) levels.push_back(Real6ToDouble(ToReal6(-570 + 14.5 * k)));
  std::int64_t polygons = 0;
  std::int64_t points = 0;
  struct Counts {
    std::int64_t* polygons;
    std::int64_t* points;
  } counts{&polygons, &points};
  const BandSink sink{&counts, [](void* context, int, const BandPolygon& polygon) {
                        auto* c = static_cast<Counts*>(context);
                        ++*c->polygons;
                        for (const auto& ring : polygon.rings) *c->points += static_cast<std::int64_t>(ring.size());
                        return true;
                      }};
  for (auto _ : state) {
    polygons = points = 0;
    const EngineEnd end =
        ContourBands(frame, z.data(), levels.data(), kLevels, static_cast<int>(state.range(0)), sink);
    if (end != EngineEnd::kWhole) state.SkipWithError("the run did not end whole");
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["polygons"] = static_cast<double>(polygons);
  state.counters["points"] = static_cast<double>(points);
  state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_Bands)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
