// Costs of the number text forms on the hot paths of a contour run: the
// level files' segment coordinates (width 16), the settings file (width 23),
// and grid values parsed. Run: build/bin/numtext_numtext_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "numtext/numtext.h"
#include "real6/stored_double.h"
#include "testing/real6_testing.h"

namespace {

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

void BM_ParseReal(benchmark::State& state) {
  const std::vector<std::string> tokens = GridTokens();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(ParseReal(tokens[i++ & 4095]));
}
BENCHMARK(BM_ParseReal);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
