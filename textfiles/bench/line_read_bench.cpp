// The cost of a grid node line as the contour run reads it: NodeLineReader's
// Read, and ReadColumn followed by SkipLine, over lines of the sample grid's
// form (x, y and z of 16 characters, one blank between, CR LF: 52 bytes),
// the third number kept. Each over a file of 202 x 400 nodes; over the same
// bytes handed out by a read from memory, without the system's copy from
// its file cache; and over one buffer's worth of them read again and
// again, the bytes already in the processor's caches; and the same
// buffer's worth with every sign chosen at random a line, the case where
// the line's signs are rarely those of the line before.
// Run: build/bin/textfiles_line_read_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "syscalls/syscalls.h"
#include "textfiles/node_lines.h"
#include "textfiles/textfiles.h"

namespace {

// 202 nodes a row (the most a run takes) and 400 rows: about 4.2 MB.
constexpr int kNodesPerRow = 202;
constexpr int kRows = 400;
constexpr int kLineBytes = 52;
// Just under the reader's 64 KiB.
constexpr int kBufferLines = 1260;

// With mixedSigns, each number and its exponent of either sign at random.
std::string GridText(int lines, bool mixedSigns = false) {
  std::string text;
  char line[64];
  unsigned random = 1;
  const auto sign = [&random, mixedSigns](double v) {
    random = random * 1103515245u + 12345u;
    if (!mixedSigns) return v;
    const double magnitude = (random >> 16) % 2 == 0 ? v : 1 / v;
    return (random >> 17) % 2 == 0 ? magnitude : -magnitude;
  };
  for (int node = 0; node < lines; ++node) {
    const double x = 0.05 * (1 + node % kNodesPerRow);
    const double y = 0.05 * (1 + node / kNodesPerRow);
    std::snprintf(line, sizeof line, "% .9E % .9E % .9E\r\n", sign(x), sign(y), sign(std::sin(x) * std::cos(y)));
    text += line;
  }
  return text;
}

const std::string& WholeGrid() {
  static const std::string text = GridText(kNodesPerRow * kRows);
  return text;
}

const std::string& OneBuffer() {
  static const std::string text = GridText(kBufferLines);
  return text;
}

const std::string& OneBufferMixedSigns() {
  static const std::string text = GridText(kBufferLines, /*mixedSigns=*/true);
  return text;
}

// The whole grid as a file, written on first use and removed at the end.
struct GridFile {
  std::string path = "/tmp/numtext_line_read_bench_" + std::to_string(getpid()) + ".txt";
  GridFile() {
    FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(WholeGrid().data(), 1, WholeGrid().size(), file);
    std::fclose(file);
  }
  ~GridFile() { std::remove(path.c_str()); }
};

const std::string& GridPath() {
  static const GridFile file;
  return file.path;
}

// Reads from memory: the bytes of gMemory from where the last read ended,
// and with gCycle from its start again once they are all read.
const std::string* gMemory = nullptr;
std::size_t gMemoryAt = 0;
bool gCycle = false;

ssize_t ReadFromMemory(int, void* buffer, std::size_t count) {
  if (gCycle && gMemoryAt == gMemory->size()) gMemoryAt = 0;
  const std::size_t n = std::min(count, gMemory->size() - gMemoryAt);
  std::memcpy(buffer, gMemory->data() + gMemoryAt, n);
  gMemoryAt += n;
  return static_cast<ssize_t>(n);
}

enum class Source { kFile, kMemory, kOneBuffer, kOneBufferMixedSigns };

template <bool kNodeLine>
void ReadLines(TextReader& reader, int lines) {
  for (int line = 0; line < lines; ++line) {
    if constexpr (kNodeLine) {
      benchmark::DoNotOptimize(NodeLineReader(reader).Read(3));
    } else {
      benchmark::DoNotOptimize(reader.ReadColumn(3));
      reader.SkipLine();
    }
  }
}

// All lines of the source, each iteration through a newly opened reader;
// or for kOneBuffer, one buffer's worth of lines an iteration through the
// same reader, which the read from memory fills with the same bytes again.
template <bool kNodeLine>
void ReadGrid(benchmark::State& state, Source source) {
  const std::string& path = GridPath();  // opened in every case; read only from kFile
  const bool cycle = source == Source::kOneBuffer || source == Source::kOneBufferMixedSigns;
  gMemory = source == Source::kOneBuffer ? &OneBuffer()
            : source == Source::kOneBufferMixedSigns ? &OneBufferMixedSigns()
                                                     : &WholeGrid();
  gMemoryAt = 0;
  gCycle = cycle;
  const int lines = static_cast<int>(gMemory->size()) / kLineBytes;
  if (source != Source::kFile) FileCallsInUse().read = ReadFromMemory;
  TextReader cycled;
  if (cycle) cycled.Open(path);
  for (auto _ : state) {
    if (cycle) {
      ReadLines<kNodeLine>(cycled, lines);
      continue;
    }
    gMemoryAt = 0;
    TextReader reader;
    reader.Open(path);
    ReadLines<kNodeLine>(reader, lines);
    reader.Close();
  }
  cycled.Close();
  if (CollectIoError() != 0) state.SkipWithError("read error");
  FileCallsInUse() = SystemFileCalls();
  state.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(state.iterations()) * lines,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadNodeLine(benchmark::State& state) { ReadGrid<true>(state, Source::kFile); }
void BM_ReadColumnSkipLine(benchmark::State& state) { ReadGrid<false>(state, Source::kFile); }
void BM_ReadNodeLineFromMemory(benchmark::State& state) { ReadGrid<true>(state, Source::kMemory); }
void BM_ReadColumnSkipLineFromMemory(benchmark::State& state) { ReadGrid<false>(state, Source::kMemory); }
void BM_ReadNodeLineOneBuffer(benchmark::State& state) { ReadGrid<true>(state, Source::kOneBuffer); }
void BM_ReadColumnSkipLineOneBuffer(benchmark::State& state) { ReadGrid<false>(state, Source::kOneBuffer); }
void BM_ReadNodeLineMixedSigns(benchmark::State& state) { ReadGrid<true>(state, Source::kOneBufferMixedSigns); }
void BM_ReadColumnSkipLineMixedSigns(benchmark::State& state) {
  ReadGrid<false>(state, Source::kOneBufferMixedSigns);
}
BENCHMARK(BM_ReadNodeLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadColumnSkipLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNodeLineFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadColumnSkipLineFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNodeLineOneBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadColumnSkipLineOneBuffer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadNodeLineMixedSigns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadColumnSkipLineMixedSigns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
