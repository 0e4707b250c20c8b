// The contour run on a large grid: nodes, segment lines and output bytes a
// second, and the process's peak memory at two grid heights (it must not grow
// with the number of rows).
//
// Usage: contour_contour_run_bench [folder] [runs]
//   folder  where the grids and level files go (default /tmp/contour_run_bench)
//   runs    runs per height; the fastest is reported (default 3)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/attach.h"
#include "console/console.h"
#include "contour/contour.h"

namespace {

constexpr int kNodes = 202;
constexpr int kLevels = 20;
constexpr long kLineBytes = 52;  // three 16-wide fields, two blanks, CR LF
constexpr long kFirstLineBytes = 18;
constexpr long kSegmentLineBytes = 70;

long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// z = sin(0.05 I) cos(0.05 J) with x and y, in the sample grid's line form
// (sign position, 10 significant digits, 2-digit exponent).
void MakeGrid(const std::string& path, int rows) {
  if (FileSize(path) == kNodes * rows * kLineBytes) return;
  std::printf("making %s (%d rows) ...\n", path.c_str(), rows);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  for (int j = 1; j <= rows; ++j) {
    const double y = 0.05 * j;
    for (int i = 1; i <= kNodes; ++i) {
      const double x = 0.05 * i;
      std::fprintf(out, "% .9E % .9E % .9E\r\n", x, y, std::sin(x) * std::cos(y));
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

ContourJob RunSettings(const std::string& folder, const std::string& grid, int rows) {
  ContourJob s;
  s.InputFile = grid;
  s.OutputFile = folder + "/Level";
  s.DataColumn = 3;
  s.SkipLines = 0;
  s.GridsI = kNodes;
  s.GridsJ = static_cast<std::int16_t>(rows);
  s.X0 = kReal6Zero;
  s.Y0 = kReal6Zero;
  s.Dx = ToReal6(0.05L);
  s.Dy = ToReal6(0.05L);
  s.Minimum = ToReal6(-0.95L);
  s.Increment = ToReal6(0.1L);
  s.NumberOfLines = kLevels;
  s.Symmetrical = false;
  return s;
}

long PeakKiB() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Measure(const std::string& folder, int rows, int runs) {
  const std::string grid = folder + "/grid_" + std::to_string(rows) + ".dat";
  MakeGrid(grid, rows);
  const ContourJob settings = RunSettings(folder, grid, rows);
  double best = 1e30;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    const RunEnd end = ProcessGrid(settings);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (end != RunEnd::Regular) {
      std::fprintf(stderr, "the run did not end regularly (%d)\n", static_cast<int>(end));
      std::exit(1);
    }
    if (took.count() < best) best = took.count();
  }
  long bytes = 0;
  for (int r = 1; r <= kLevels; ++r) bytes += FileSize(LevelFileName(settings, static_cast<std::int16_t>(r)));
  const long lines = (bytes - kLevels * kFirstLineBytes) / kSegmentLineBytes;
  const double nodes = static_cast<double>(kNodes) * rows;
  std::printf(
      "%5d rows  %8.0f nodes  %6.3f s  %6.2f M nodes/s  %6.2f M lines/s  %7.1f MB/s out  "
      "(%ld bytes, %ld lines)  peak %ld KiB\n",
      rows, nodes, best, nodes / best / 1e6, lines / best / 1e6, bytes / best / 1e6, bytes, lines, PeakKiB());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // A Google Benchmark flag (--benchmark_list_tests, from a script that runs
  // every benchmark alike) is no folder: this one takes none, so it ends.
  if (argc > 1 && argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s [FOLDER] [RUNS]\n", argv[0]);
    return std::string(argv[1]).rfind("--benchmark", 0) == 0 ? 0 : 2;
  }
  const std::string folder = argc > 1 ? argv[1] : "/tmp/contour_run_bench";
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  mkdir(folder.c_str(), 0755);
  // The screen goes nowhere; no key is ever waited for on a regular run.
  ConsoleAttach(open("/dev/null", O_RDONLY), open("/dev/null", O_WRONLY));
  ConsoleStartup();
  std::printf("peak before the runs: %ld KiB\n", PeakKiB());
  for (int rows : {2000, 8000}) Measure(folder, rows, runs);
  ConsoleShutdown();
  return 0;
}
