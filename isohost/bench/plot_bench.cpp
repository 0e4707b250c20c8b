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

// One field of width 16 as the contour run writes it: " 1.2345678E+0003".
std::string Field(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.7E", std::fabs(v));  // "1.2345678E+03"
  const std::string s = text;
  const int exponent = std::stoi(s.substr(10));
  std::snprintf(text, sizeof text, "%c%sE%c%04d", v < 0 ? '-' : ' ', s.substr(0, 9).c_str(),
                exponent < 0 ? '-' : '+', std::abs(exponent));
  return text;
}

// A level file of n segment lines of 70 bytes, as the contour run writes
// them: read through the fixed-width path.
std::string LevelFile(std::size_t n) {
  const std::string name = "/tmp/isohost-bench-" + std::to_string(getpid()) + ".DAT";
  std::ofstream out(name, std::ios::binary);
  out << " 1.0000000E+0000\r\n";
  for (std::size_t i = 0; i < n; ++i) {
    const double x = 0.001 * static_cast<double>(i) + 0.0001;
    out << Field(x) << ' ' << Field(-x) << ' ' << Field(x + 0.5) << ' ' << Field(2 * x) << " \r\n";
  }
  return name;
}

void BM_ReadLevelFile(benchmark::State& state) {
  const std::string name = LevelFile(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    double sum = 0;
    ReadLevelFile(name, [&](const Segment* s, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) sum += s[i].x1;
    });
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 70);
  std::remove(name.c_str());
}
BENCHMARK(BM_ReadLevelFile)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
