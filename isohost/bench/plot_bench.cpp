// The plot's two costly steps on large levels: reading segment lines and
// joining them into paths.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "isohost/chains.h"
#include "isohost/level_file.h"

namespace {

// n segments of closed rings, as a smooth surface's level gives them, in
// shuffled order and directions.
std::vector<PlotSegment> Rings(std::size_t n) {
  constexpr std::size_t kPerRing = 4096;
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

// A level file of n segment lines of 70 bytes, as the contour run writes them.
std::string LevelFile(std::size_t n) {
  const std::string name = "/tmp/isohost-bench-" + std::to_string(getpid()) + ".DAT";
  std::ofstream out(name, std::ios::binary);
  out << " 1.0000000E+0000\r\n";
  char line[96];
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 0.001 * static_cast<double>(i);
    std::snprintf(line, sizeof line, "% .7E % .7E % .7E % .7E \r\n", x, -x, x + 0.5, 2 * x);
    out << line;
  }
  return name;
}

void BM_ReadLevelFile(benchmark::State& state) {
  const std::string name = LevelFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    double sum = 0;
    ReadLevelFile(name, [&](const Segment& s) { sum += s.x1; });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 70);
  std::remove(name.c_str());
}
BENCHMARK(BM_ReadLevelFile)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
