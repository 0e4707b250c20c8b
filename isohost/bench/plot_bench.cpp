// The first of the plot's two costly steps on large levels: reading the
// segment lines (the joining is measured with the plot).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "isohost/level_file.h"

namespace {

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
