// Writing GIS files through the module: 20 000 contour lines of 50 points
// each into each format, kept (closed and renamed into place), on the
// build's own tmp folder. GeoPackage writes in transactions.
// Run: build/bin/isocontour_vector_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "isocontour/gdal_module.h"

namespace {

constexpr int kLines = 20000;
// One iteration writes 20000 × 50 = 1 000 000 points.
constexpr int kPoints = 50;

void BM_WriteLines(benchmark::State& state, const char* extension) {
  std::string error;
  const GdalModule* module = LoadGdalModule(error);
  if (!module) {
    state.SkipWithError(error.c_str());
    return;
  }
  // A writable array rather than a pointer to a literal, because mkdtemp replaces the six X in
  // place; afterwards the array holds the real path, which both the layer name and the final rm
  // use.
  char folder[] = "/tmp/isocontour-bench-XXXXXX";
  if (!mkdtemp(folder)) {
    state.SkipWithError("no scratch folder");
    return;
  }
  std::vector<double> x(kPoints), y(kPoints);
  VectorLayerOptions options;
  options.name = std::string(folder) + "/lines." + extension;
  options.crsWkt = "EPSG:32633";
  for (auto _ : state) {
    VectorWriter* writer = module->openVector(options, error);
    if (!writer) {
      state.SkipWithError(error.c_str());
      break;
    }
    for (int line = 0; line < kLines; ++line) {
      for (int k = 0; k < kPoints; ++k) {
        x[static_cast<std::size_t>(k)] = 500000 + 30.0 * k + line % 97;
        y[static_cast<std::size_t>(k)] = 4000000 + 30.0 * (line / 97) + std::sin(k * 0.1);
      }
      if (!module->writeLine(writer, line * 0.5, x.data(), y.data(), x.size(), error)) {
        state.SkipWithError(error.c_str());
        break;
      }
    }
    // Reached after a failed writeLine too, since the break above leaves only the loop over lines;
    // a writer that was opened is thus closed on either path.
    if (!module->closeVector(writer, true, error)) state.SkipWithError(error.c_str());
  }
  // The counter scales the 20000 lines by the iterations run and divides by the elapsed time.
  state.counters["lines_per_s"] =
      benchmark::Counter(static_cast<double>(kLines), benchmark::Counter::kIsIterationInvariantRate);
  const std::string clean = std::string("rm -rf '") + folder + "'";
  if (std::system(clean.c_str()) != 0) state.SkipWithError("scratch folder left behind");
}
BENCHMARK_CAPTURE(BM_WriteLines, gpkg, "gpkg")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteLines, shp, "shp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteLines, fgb, "fgb")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WriteLines, geojson, "geojson")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
