// gridmaker: writes the sample grid, 50 x 50 nodes of z = sin(x) * cos(y)
// with x = I / 5 and y = J / 5, to standard output, one node per line with
// x varying fastest. Everything is computed in Real6 arithmetic.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "numtext/numtext.h"
#include "textfiles/textfiles.h"
#include "version.h"

namespace {

constexpr std::int16_t kNodesPerSide = 50;
constexpr int kFieldWidth = 16;

// x, y and z at width 16, one blank between them (each field begins with its
// sign position).
std::string GridLine(Real6 x, Real6 y, Real6 z) {
  std::string line = FormatReal6(x, kFieldWidth);
  line += ' ';
  line += FormatReal6(y, kFieldWidth);
  line += ' ';
  line += FormatReal6(z, kFieldWidth);
  return line;
}

// Writes the grid line by line and stops after the line in which a write
// failed; the failure stays pending.
void WriteGrid(TextWriter& out) {
  const Real6 five = Real6FromInt(5);
  for (std::int16_t j = 1; j <= kNodesPerSide; ++j) {
    const Real6 y = Real6Div(Real6FromInt(j), five);
    const Real6 cosineOfY = Real6Cos(y);
    for (std::int16_t i = 1; i <= kNodesPerSide; ++i) {
      const Real6 x = Real6Div(Real6FromInt(i), five);
      const Real6 z = Real6Mul(Real6Sin(x), cosineOfY);
      out.Write(GridLine(x, y, z));
      out.WriteLineEnd();
      if (PendingIoError() != 0) return;
    }
  }
}

constexpr char kUsage[] =
    "usage: gridmaker [--help | --version]\n"
    "Writes the sample grid, 50 x 50 nodes of z = sin(x) cos(y) with x and y\n"
    "from 0.2 to 10 in steps of 0.2, to standard output: one node a line,\n"
    "x, y and z at width 16, x varying fastest.\n";

}  // namespace

int main(int argc, char** argv) {
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "-h" || word == "--help") {
      help = true;
    } else if (word == "--version") {
      version = true;
    } else {
      std::fprintf(stderr, "gridmaker: unknown option '%s'\n%s", argv[i], kUsage);
      return 2;
    }
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (version) {
    std::printf("gridmaker %s\n", kProjectVersion);
    return 0;
  }
  TextWriter out;
  out.Attach(STDOUT_FILENO);
  WriteGrid(out);
  out.Close();
  const int error = CollectIoError();
  if (error != 0) {
    std::fprintf(stderr, "gridmaker: write error %d\n", error);
    return error;
  }
  return 0;
}
