// What a screen update costs: the contour run's progress line (cursor to
// row 23 and a number) through the console, against one write() per update,
// and the key decoder over a stream of keys.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "console/attach.h"
#include "console/console.h"
#include "console/key_decoder.h"

namespace {

int OpenNull() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

void ProgressThroughConsole(benchmark::State& state) {
  const int screen = OpenNull();
  ConsoleAttach(-1, screen);
  int row = 0;
  for (auto _ : state) {
    char text[8];
    std::snprintf(text, sizeof text, "%5d", ++row % 100000);
    PlaceCursor(1, 23);
    WriteText(text);
  }
  ConsoleShutdown();
  close(screen);
}
BENCHMARK(ProgressThroughConsole);

// The same bytes, one write() per update: what the buffer saves.
void ProgressWrittenDirectly(benchmark::State& state) {
  const int screen = OpenNull();
  int row = 0;
  for (auto _ : state) {
    char text[24];
    const int length = std::snprintf(text, sizeof text, "\x1b[23;1H%5d", ++row % 100000);
    benchmark::DoNotOptimize(write(screen, text, static_cast<std::size_t>(length)));
  }
  close(screen);
}
BENCHMARK(ProgressWrittenDirectly);

void DecodeKeyStream(benchmark::State& state) {
  std::string stream;
  for (int i = 0; i < 64; ++i) stream += "abc\x1b[A\x1b[21~\r\x1bOP";
  for (auto _ : state) {
    KeyDecoder decoder;
    int codes = 0;
    for (const char byte : stream) codes += DecodeKeyByte(decoder, static_cast<std::uint8_t>(byte)).count;
    benchmark::DoNotOptimize(codes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(DecodeKeyStream);

}  // namespace

BENCHMARK_MAIN();
