// The cost of one width-16 field of a level file: FormatDoubleTo of a stored
// value, as the contour run writes X1 Y1 X2 Y2. Run:
// build/bin/numtext_field_format_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "numtext/numtext.h"

namespace {

constexpr std::size_t kValues = 4096;  // a power of two: the index is masked

double Stored(long double x) { return Real6ToDouble(ToReal6(x)); }

// Coordinates of a run over a grid from 0.05 to 10.1: node coordinates
// x0 + I * dx, crossings between neighbouring nodes, and every other one
// mirrored (negated), in the order a run meets them.
std::vector<double> CoordinateFields() {
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> values(kValues);
  for (std::size_t i = 0; i < kValues; ++i) {
    const long double node = 0.05L + static_cast<long double>(random() % 200) * 0.05L;
    const long double x = (i % 4 == 0) ? node : node + 0.05L * unit(random);
    values[i] = Stored(i % 2 == 0 ? x : -x);
  }
  return values;
}

// Stored values of every exponent a Real6 has, both signs.
std::vector<double> RandomStoredFields() {
  std::mt19937_64 random(5);
  std::vector<double> values(kValues);
  for (double& v : values) {
    Real6 r;
    const std::uint64_t bits = random();
    for (int b = 0; b < 6; ++b) r.bytes[b] = static_cast<std::uint8_t>(bits >> (8 * b));
    if (r.bytes[0] == 0) r.bytes[0] = 1;
    v = Real6ToDouble(r);
  }
  return values;
}

void FormatFields(benchmark::State& state, const std::vector<double>& values) {
  char out[32];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FormatDoubleTo(out, values[i++ & (kValues - 1)], 16));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_Field16Coordinates(benchmark::State& state) { FormatFields(state, CoordinateFields()); }
void BM_Field16RandomStored(benchmark::State& state) { FormatFields(state, RandomStoredFields()); }
BENCHMARK(BM_Field16Coordinates);
BENCHMARK(BM_Field16RandomStored);

// A segment line's four fields written one after another into one buffer, as
// the run writes them (blank after each field, CR LF at the end).
void BM_Field16SegmentLine(benchmark::State& state) {
  const std::vector<double> values = CoordinateFields();
  char line[80];
  std::size_t i = 0;
  for (auto _ : state) {
    char* p = line;
    for (int f = 0; f < 4; ++f) {
      p += FormatDoubleTo(p, values[i++ & (kValues - 1)], 16);
      *p++ = ' ';
    }
    *p++ = '\r';
    *p++ = '\n';
    benchmark::DoNotOptimize(line);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(4 * state.iterations());
}
BENCHMARK(BM_Field16SegmentLine);

}  // namespace

BENCHMARK_MAIN();
