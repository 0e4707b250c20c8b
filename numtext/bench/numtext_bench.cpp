// Costs of the number text forms on the hot paths of a contour run: the
// level files' segment coordinates (width 16), the settings file (width 23),
// and reading grid values. Run: build/bin/numtext_numtext_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "numtext/numtext.h"
#include "real6/stored_double.h"
#include "textfiles/textfiles.h"

namespace {

// Coordinates as a contour run writes them: Real6 values of a few magnitudes.
std::vector<long double> CoordinateValues() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> uniform(-1000.0, 1000.0);
  std::vector<long double> values(4096);
  for (long double& v : values) v = FromReal6(ToReal6(uniform(random) / (1 + random() % 1000)));
  return values;
}

void FormatRealAtWidth(benchmark::State& state, int width) {
  const std::vector<long double> values = CoordinateValues();
  char out[32];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatRealTo(out, values[i++ & 4095], width));
    benchmark::ClobberMemory();
  }
}

void BM_FormatReal16(benchmark::State& state) { FormatRealAtWidth(state, 16); }
void BM_FormatReal23(benchmark::State& state) { FormatRealAtWidth(state, 23); }
BENCHMARK(BM_FormatReal16);
BENCHMARK(BM_FormatReal23);

// The same values held as doubles, as the contour run holds them.
void BM_FormatDouble16(benchmark::State& state) {
  std::vector<double> values;
  for (long double v : CoordinateValues()) values.push_back(static_cast<double>(v));
  char out[32];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDoubleTo(out, values[i++ & 4095], 16));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FormatDouble16);

// Storing a computed value: the round trip through Real6, and StoredDouble.
void BM_StoreThroughReal6(benchmark::State& state) {
  const std::vector<long double> values = CoordinateValues();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FromReal6(ToReal6(values[i++ & 4095] * 1.0000001L)));
}
BENCHMARK(BM_StoreThroughReal6);

void BM_StoredDouble(benchmark::State& state) {
  std::vector<double> values;
  for (long double v : CoordinateValues()) values.push_back(static_cast<double>(v));
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(StoredDouble(values[i++ & 4095] * 1.0000001L));
}
BENCHMARK(BM_StoredDouble);

// Grid-like tokens, as the sample grid generator writes them.
std::vector<std::string> GridTokens() {
  std::mt19937_64 random(2);
  std::vector<std::string> tokens;
  for (int i = 0; i < 4096; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9E", (static_cast<double>(random() % 2000000) - 1000000) / 1e6);
    tokens.emplace_back(text);
  }
  return tokens;
}

void BM_ParseReal(benchmark::State& state) {
  const std::vector<std::string> tokens = GridTokens();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ParseReal(tokens[i++ & 4095]));
}
BENCHMARK(BM_ParseReal);

// A grid file of x, y, z lines, about 4 MB, read number by number; written
// once, on first use, and removed at the end.
std::string gGridPath;

const std::string& GridFile() {
  if (!gGridPath.empty()) return gGridPath;
  gGridPath = "/tmp/numtext_bench_grid_" + std::to_string(getpid()) + ".txt";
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
  const std::string path = "/tmp/numtext_bench_level_" + std::to_string(getpid()) + ".dat";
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
