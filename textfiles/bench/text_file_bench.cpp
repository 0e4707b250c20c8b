// Costs of the text files on the paths of a contour run: grid values read
// number by number and as a node line's column, and one segment line of a
// level file written. Run: build/bin/textfiles_text_file_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "real6/real6.h"
#include "testing/real6_testing.h"
#include "textfiles/textfiles.h"

namespace {

// A grid file of x, y, z lines, about 4 MB, read number by number; written
// once, on first use, and removed at the end.
std::string gGridPath;

const std::string& GridFile() {
  if (!gGridPath.empty()) return gGridPath;
  gGridPath = "/tmp/textfiles_bench_grid_" + std::to_string(getpid()) + ".txt";
  TextWriter writer;
  writer.Create(gGridPath);
  const std::vector<std::string> tokens = GridTokens();
  for (int line = 0; line < 80000; ++line) {
    for (int k = 0; k < 3; ++k) {
      writer.Write(" ");
      writer.Write(tokens[(line * 3 + k) & 4095]);
    }
    writer.WriteLineEnd();
  }
  writer.Close();
  return gGridPath;
}

void CountNumbers(benchmark::State& state, std::int64_t numbers) {
  state.SetItemsProcessed(numbers);
  state.counters["ns_per_number"] = benchmark::Counter(
      static_cast<double>(numbers), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadReal(benchmark::State& state) {
  const std::string& path = GridFile();
  std::int64_t numbers = 0;
  for (auto _ : state) {
    TextReader reader;
    reader.Open(path);
    for (int i = 0; i < 240000; ++i) benchmark::DoNotOptimize(reader.ReadReal());
    reader.Close();
    numbers += 240000;
  }
  CountNumbers(state, numbers);
}
BENCHMARK(BM_ReadReal)->Unit(benchmark::kMillisecond);

// The same file as grid node lines: the third number of each line kept.
void BM_ReadColumn(benchmark::State& state) {
  const std::string& path = GridFile();
  std::int64_t numbers = 0;
  for (auto _ : state) {
    TextReader reader;
    reader.Open(path);
    for (int i = 0; i < 80000; ++i) {
      benchmark::DoNotOptimize(Real6FromDouble(reader.ReadColumn(3)));
      reader.SkipLine();
    }
    reader.Close();
    numbers += 240000;
  }
  CountNumbers(state, numbers);
}
BENCHMARK(BM_ReadColumn)->Unit(benchmark::kMillisecond);

// One segment line of a level file: four coordinates at width 16 and blanks.
void BM_WriteSegmentLine(benchmark::State& state) {
  const std::vector<long double> values = CoordinateValues();
  const std::string path = "/tmp/textfiles_bench_level_" + std::to_string(getpid()) + ".dat";
  TextWriter writer;
  writer.Create(path);
  std::size_t i = 0;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      writer.WriteReal(values[i++ & 4095], 16);
      writer.Write(" ");
    }
    writer.WriteLineEnd();
  }
  writer.Close();
  std::remove(path.c_str());
}
BENCHMARK(BM_WriteSegmentLine);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gGridPath.empty()) std::remove(gGridPath.c_str());
  return 0;
}
