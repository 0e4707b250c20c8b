// The engine over a grid in memory: the level files' text and the whole
// lines of a smooth 1600 x 1400 grid at 80 levels, on one thread and on
// several; and the text of a 202 x 32767 grid at 20 levels against
// isoliner's own run of the same grid from its file (the plain run: text
// read, level files written).
//
// Usage: contour_engine_bench [benchmark options]; the 202 x 32767 grid
// file (344 MB) is made in /tmp/contour_engine_bench once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/attach.h"
#include "console/console.h"
#include "contour/contour.h"
#include "contour/engine.h"
#include "contour/pipeline.h"
#include "numtext/numtext.h"

namespace {

struct Grid {
  GridFrame frame;
  std::vector<double> z;
  std::vector<double> levels;
};

// z = 100 sin(x) cos(y) + x y over 0 .. 8 by 0 .. 7, stored.
const Grid& Smooth() {
  // Built on the first call and kept, so both benchmarks and all their thread counts share one
  // grid; they fetch it before their timed loops.
  static const Grid grid = [] {
    Grid g;
    // The origin is 0 but the nodes count from 1, so the first lies at 0.005 and the last at x =
    // 8, y = 7.
    g.frame = {kReal6Zero, kReal6Zero, ToReal6(0.005L), ToReal6(0.005L), 1600, 1400};
    for (int j = 1; j <= 1400; ++j) {
      for (int i = 1; i <= 1600; ++i) {
        const long double x = 0.005L * i;
        const long double y = 0.005L * j;
        // Rounded through Real6 and back, so the doubles hold exactly what a stored value can
        // hold.
        g.z.push_back(Real6ToDouble(ToReal6(100 * std::sin(x) * std::cos(y) + x * y)));
      }
    }
    // The benchmarks pass the literal 80 as the level count, so this loop must produce as many.
    for (int r = 0; r < 80; ++r) g.levels.push_back(EvenLevel(ToReal6(-99.5L), ToReal6(2.75L), r));
    return g;
  }();
  return grid;
}

// A high-water mark for the whole process: it never falls, so each figure also covers the grids
// and the benchmarks that ran before it.
long PeakKiB() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The context must point to a std::size_t; the text itself is dropped, so no file writing enters
// the time.
bool CountBytes(void* context, int, const char*, std::size_t size) {
  *static_cast<std::size_t*>(context) += size;
  return true;
}

struct LineCount {
  std::size_t lines = 0;
  std::size_t points = 0;
};

bool CountLine(void* context, int, const double*, const double*, std::size_t points, bool) {
  LineCount& count = *static_cast<LineCount*>(context);
  ++count.lines;
  count.points += points;
  return true;
}

void LevelText1600x1400(benchmark::State& state) {
  const Grid& grid = Smooth();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Reset for each run, so the counter reports one run's bytes and not the sum over the
    // iterations.
    bytes = 0;
    const EngineEnd end = ContourLevelText(grid.frame, grid.z.data(), grid.levels.data(), 80,
                                           static_cast<int>(state.range(0)), {&bytes, CountBytes});
    if (end != EngineEnd::kWhole) state.SkipWithError("the run did not end whole");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // 1600 x 1400 nodes enclose 1599 x 1399 = 2,237,001 cells; the flag multiplies that by the
  // iterations before dividing by the time.
  state.counters["cells/s"] = benchmark::Counter(1599.0 * 1399.0, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak KiB"] = static_cast<double>(PeakKiB());
}
// The argument is the thread count. Wall time is used because the calling thread's CPU time would
// miss work done on other threads.
BENCHMARK(LevelText1600x1400)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void Lines1600x1400(benchmark::State& state) {
  const Grid& grid = Smooth();
  LineCount count;
  for (auto _ : state) {
    count = {};
    const EngineEnd end = ContourLines(grid.frame, grid.z.data(), grid.levels.data(), 80,
                                       static_cast<int>(state.range(0)), {&count, CountLine});
    if (end != EngineEnd::kWhole) state.SkipWithError("the run did not end whole");
  }
  state.counters["lines"] = static_cast<double>(count.lines);
  state.counters["points"] = static_cast<double>(count.points);
  state.counters["peak KiB"] = static_cast<double>(PeakKiB());
}
BENCHMARK(Lines1600x1400)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tall grid: z = sin(0.05 I) cos(0.05 J) in the sample grid's line form.
constexpr int kTallNodes = 202;
// The largest std::int16_t, the type contour_run_bench.cpp converts its row count to.
constexpr int kTallRows = 32767;
const std::string kFolder = "/tmp/contour_engine_bench";

const std::string& TallGridFile() {
  static const std::string path = [] {
    mkdir(kFolder.c_str(), 0755);
    const std::string file = kFolder + "/grid.dat";
    struct stat info;
    // Each line takes 52 bytes (three 16-wide fields, two blanks, CR LF), so the whole file has 52
    // * 202 * 32767 = 344,184,568. A partly written file fails this test and is made again. Only
    // the size is compared: after a change to the formula, delete the old file.
    if (stat(file.c_str(), &info) == 0 && info.st_size == 52L * kTallNodes * kTallRows) return file;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (out == nullptr) std::exit(1);
    for (int j = 1; j <= kTallRows; ++j) {
      for (int i = 1; i <= kTallNodes; ++i) {
        std::fprintf(out, "% .9E % .9E % .9E\r\n", 0.05 * i, 0.05 * j, std::sin(0.05 * i) * std::cos(0.05 * j));
      }
    }
    // Buffered output may fail only when flushed here, so the result of closing counts too.
    if (std::fclose(out) != 0) std::exit(1);
    return file;
  }();
  return path;
}

// Fields not set here, such as the origin and the lines to skip, keep ContourJob's defaults.
ContourJob TallJob() {
  ContourJob s;
  s.InputFile = TallGridFile();
  s.OutputFile = kFolder + "/Level";
  s.DataColumn = 3;
  s.GridsI = kTallNodes;
  s.GridsJ = kTallRows;
  s.Dx = ToReal6(0.05L);
  s.Dy = ToReal6(0.05L);
  s.Minimum = ToReal6(-0.95L);
  s.Increment = ToReal6(0.1L);
  s.NumberOfLines = 20;
  return s;
}

void ProcessGrid202x32767(benchmark::State& state) {
  const ContourJob job = TallJob();
  // The thread count is set apart from the job and outlasts the run, hence the {0, 0} after the
  // loop.
  contour_rows::SetRunThreads({static_cast<int>(state.range(0)), 32});
  for (auto _ : state) {
    if (ProcessGrid(job) != RunEnd::Regular) state.SkipWithError("the run did not end regularly");
  }
  contour_rows::SetRunThreads({0, 0});
  state.counters["peak KiB"] = static_cast<double>(PeakKiB());
}
BENCHMARK(ProcessGrid202x32767)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void LevelText202x32767(benchmark::State& state) {
  static const Grid grid = [] {
    Grid g;
    g.frame = {kReal6Zero, kReal6Zero, ToReal6(0.05L), ToReal6(0.05L), kTallNodes, kTallRows};
    for (int j = 1; j <= kTallRows; ++j) {
      for (int i = 1; i <= kTallNodes; ++i) {
        // As the run reads the grid file's text: its 10 digits, stored.
        char text[32];
        // Same format as the grid file, then parsed back: the sine used directly would carry
        // digits the file lacks, and the two benchmarks would contour slightly different grids.
        std::snprintf(text, sizeof text, "% .9E", std::sin(0.05 * i) * std::cos(0.05 * j));
        g.z.push_back(Real6ToDouble(ToReal6(ParseReal(text).value)));
      }
    }
    for (int r = 0; r < 20; ++r) g.levels.push_back(EvenLevel(ToReal6(-0.95L), ToReal6(0.1L), r));
    return g;
  }();
  std::size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    const EngineEnd end = ContourLevelText(grid.frame, grid.z.data(), grid.levels.data(), 20,
                                           static_cast<int>(state.range(0)), {&bytes, CountBytes});
    if (end != EngineEnd::kWhole) state.SkipWithError("the run did not end whole");
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["peak KiB"] = static_cast<double>(PeakKiB());
}
// The same thread counts as ProcessGrid202x32767, so the two can be compared pair by pair.
BENCHMARK(LevelText202x32767)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // isoliner's run writes its row numbers to a screen that goes nowhere.
  ConsoleAttach(open("/dev/null", O_RDONLY), open("/dev/null", O_WRONLY));
  // Must precede the benchmarks, since ProcessGrid writes to the console while it runs.
  ConsoleStartup();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ConsoleShutdown();
  return 0;
}
