// The readers on the largest grid isoliner takes, 202 x 32767 nodes, as x y
// z text with LF line ends (about 340 MB): time, and the peak memory a node
// (the process's peak less what it held before the first read).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "isocontour/input.h"

namespace {

constexpr int kColumns = 202;
constexpr int kRows = 32767;

char gPath[4096];

// Written once per run, in the temporary folder, removed at the end.
const std::string& GridFile() {
  static const std::string name = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/isocontour-bench-" +
                       std::to_string(getpid()) + ".xyz";
    FILE* file = std::fopen(path.c_str(), "w");
    for (int j = 0; j < kRows; ++j) {
      for (int i = 0; i < kColumns; ++i) {
        // The widths of a real export: x and y at full double precision, z with 10 digits.
        std::fprintf(file, "%.17g %.17g %.10f\n", 100 + i * 0.05, 200 + j * 0.05,
                     std::sin(i * 0.031) * std::cos(j * 0.0007) * 1000);
      }
    }
    std::fclose(file);
    std::snprintf(gPath, sizeof gPath, "%s", path.c_str());
    std::atexit([] { std::remove(gPath); });
    return path;
  }();
  return name;
}

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_XyzText202x32767(benchmark::State& state) {
  InputRequest request;
  request.name = GridFile();
  const long before = PeakKiB();
  for (auto _ : state) {
    Input input;
    std::string error;
    if (!LoadInput(request, input, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(input.grid.z.data());
  }
  const double nodes = static_cast<double>(kColumns) * kRows;
  state.counters["peak_bytes_a_node"] = static_cast<double>(PeakKiB() - before) * 1024 / nodes;
  state.counters["nodes"] = nodes;
}
BENCHMARK(BM_XyzText202x32767)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
