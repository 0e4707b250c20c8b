// The contour run on arbitrary grid bytes and arbitrary settings (small
// grids, but also counts beyond the run's capacities, odd columns, long or
// odd output names, raw reals). The run must end, write only files named by
// LevelFileName (cut to 79 characters), and write on row 23 only. After a
// regular end every level file is line 1 (18 bytes, the level value) and
// then 70-byte segment lines whose points lie within the grid's extent, and
// every file is byte for byte what the plain CellSegments gives when fed the
// same nodes in the order of the description of the run (the run itself
// takes a prepared, level-skipping path, on one thread or several).
//
// The files live in memory (so that no name, however odd, reaches the disk),
// the keys come from a terminal in memory: all Returns, for the waits after
// a message. The run is made in an empty scratch folder that must stay
// empty.
//
// Input: [GridsI] [GridsJ] [NumberOfLines] [DataColumn] [SkipLines] [flags]
//        [6 reals: X0 Y0 Dx Dy Minimum Increment] [output base] [grid bytes...]
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "contour/cell.h"
#include "contour/contour.h"
#include "contour/pipeline.h"
#include "contour/run.h"
#include "numtext/numtext.h"
#include "testing/fuzz.h"
#include "textfiles/textfiles.h"

namespace {

constexpr char kGridName[] = "GRID.TXT";
constexpr std::size_t kNameLength = 79;  // a level file's name is cut to this
constexpr std::size_t kFirstLine = 18;
constexpr std::size_t kSegmentLine = 70;
constexpr int kMessageRow = 23;

char gScratch[] = "/tmp/isoliner-contour-fuzz-XXXXXX";

// Counts both inside and outside what the run holds (1..202 nodes per row,
// 0..20 levels); the grid's rows are kept few so that a run stays short.
constexpr std::int16_t kNodeCounts[] = {-32768, -1, 0, 201, 202, 203, 32767};
constexpr std::int16_t kRowCounts[] = {-32768, -1, 0, 40};
constexpr std::int16_t kLevelCounts[] = {-32768, -1, 21, 32767};
constexpr std::int16_t kColumns[] = {-32768, -1, 0, 7, 32767};
constexpr std::int16_t kSkips[] = {-32768, -1, 30000};

template <std::size_t N>
std::int16_t Count(std::uint8_t b, int small, const std::int16_t (&odd)[N]) {
  if (b < 0xF0) return static_cast<std::int16_t>(b % small);
  return odd[(b - 0xF0) % N];
}

// Mostly a small step of one half, so that levels meet the data; sometimes
// any six bytes.
Real6 SettingReal(FuzzBytes& in) {
  const std::uint8_t b = in.Byte();
  if (b < 0xF0) return ToReal6((static_cast<int>(b % 16) - 8) * 0.5L);
  Real6 r;
  for (std::uint8_t& byte : r.bytes) byte = in.Byte();
  return r.bytes[0] == 0 ? kReal6Zero : r;
}

// Mostly a short base; sometimes one long enough to be cut at 79
// characters; any bytes but CR and 26 (a text from the settings file).
std::string OutputBase(FuzzBytes& in) {
  const std::uint8_t b = in.Byte();
  const std::size_t length = b < 0xF0 ? b % 8 : 70 + (b - 0xF0);
  std::string base(in.Text(length));
  for (char& ch : base) {
    if (ch == '\r' || ch == '\x1a') ch = '_';
  }
  return base;
}

ContourJob SettingsOf(FuzzBytes& in) {
  ContourJob s;
  s.InputFile = kGridName;
  s.GridsI = Count(in.Byte(), 13, kNodeCounts);
  s.GridsJ = Count(in.Byte(), 13, kRowCounts);
  s.NumberOfLines = Count(in.Byte(), 21, kLevelCounts);
  s.DataColumn = Count(in.Byte(), 5, kColumns);
  s.SkipLines = Count(in.Byte(), 3, kSkips);
  const std::uint8_t flags = in.Byte();
  s.Symmetrical = (flags & 1) != 0;
  if (flags & 2) s.InputFile = "MISSING.TXT";
  for (Real6* field : {&s.X0, &s.Y0, &s.Dx, &s.Dy, &s.Minimum, &s.Increment}) *field = SettingReal(in);
  s.OutputFile = OutputBase(in);
  return s;
}

long double Coordinate(Real6 origin, int index, Real6 step) {
  return FromReal6(ToReal6(FromReal6(origin) + static_cast<long double>(index) * FromReal6(step)));
}

Real6 Level(const ContourJob& s, int r) {
  return ToReal6(FromReal6(s.Minimum) + static_cast<long double>(r - 1) * FromReal6(s.Increment));
}

std::string RefName(int r) { return "reference " + std::to_string(r); }

// The run as its description goes, with the plain cell contouring, into the
// files RefName(r).
void ReferenceRun(const ContourJob& s) {
  const int ni = s.GridsI;
  const int levels = s.NumberOfLines;
  std::vector<TextWriter> files(static_cast<std::size_t>(levels));
  for (int r = 1; r <= levels; ++r) {
    files[r - 1].Create(RefName(r));
    files[r - 1].WriteReal(FromReal6(Level(s, r)), 16);
    files[r - 1].WriteLineEnd();
  }
  TextReader grid;
  grid.Open(s.InputFile);
  for (int k = 1; k <= s.SkipLines; ++k) {
    grid.ReadText(255);
    grid.SkipLine();
  }
  auto x = [&](int i) { return ToReal6(Coordinate(s.X0, i, s.Dx)); };
  auto y = [&](int j) { return ToReal6(Coordinate(s.Y0, j, s.Dy)); };
  std::vector<Real6> row(static_cast<std::size_t>(ni) + 1);
  for (int i = 1; i <= ni; ++i) row[i] = ReadGridValue(grid, s.DataColumn);
  for (int j = 2; j <= s.GridsJ; ++j) {
    GridPoint p1{x(1), y(j - 1), row[1]};
    GridPoint p4{x(1), y(j), ReadGridValue(grid, s.DataColumn)};
    for (int i = 2; i <= ni; ++i) {
      const GridPoint p2{x(i), y(j - 1), row[i]};
      const GridPoint p3{x(i), y(j), ReadGridValue(grid, s.DataColumn)};
      for (int r = 1; r <= levels; ++r) CellSegments(p1, p2, p3, p4, Level(s, r), files[r - 1], s.Symmetrical);
      FUZZ_CHECK(PendingIoError() == 0);
      row[i - 1] = p4.z;
      p1 = p2;
      p4 = p3;
    }
    row[ni] = p4.z;
  }
  for (TextWriter& file : files) file.Close();
  grid.Close();
  FUZZ_CHECK(CollectIoError() == 0);
}

// The extent of the nodes' coordinates, widened by what 8 digits may lose.
struct Range {
  long double low;
  long double high;
  bool Holds(long double v) const {
    const long double slack = std::max(std::fabs(low), std::fabs(high)) * 1e-7L;
    return v >= low - slack && v <= high + slack;
  }
};

Range RangeOf(Real6 origin, Real6 step, int count, bool mirrored) {
  Range range{Coordinate(origin, 1, step), Coordinate(origin, 1, step)};
  for (int k = 2; k <= count; ++k) {
    range.low = std::min(range.low, Coordinate(origin, k, step));
    range.high = std::max(range.high, Coordinate(origin, k, step));
  }
  if (mirrored) range = {std::min(range.low, -range.high), std::max(range.high, -range.low)};
  return range;
}

void CheckLevelFile(const std::string& file, const ContourJob& s, int r, const Range& xs, const Range& ys) {
  FUZZ_CHECK(file.size() >= kFirstLine && (file.size() - kFirstLine) % kSegmentLine == 0);
  FUZZ_CHECK(file.compare(0, kFirstLine, FormatReal(FromReal6(Level(s, r)), 16) + "\r\n") == 0);
  const std::size_t cells = static_cast<std::size_t>(s.GridsI - 1) * static_cast<std::size_t>(std::max(s.GridsJ - 1, 0));
  FUZZ_CHECK((file.size() - kFirstLine) / kSegmentLine <= cells * (s.Symmetrical ? 8 : 4));
  for (std::size_t at = kFirstLine; at < file.size(); at += kSegmentLine) {
    const std::string_view line = std::string_view(file).substr(at, kSegmentLine);
    FUZZ_CHECK(line.substr(68) == "\r\n");
    for (int k = 0; k < 4; ++k) {
      FUZZ_CHECK(line[17 * k + 16] == ' ');
      const RealParse field = ParseReal(line.substr(17 * k, 16));
      FUZZ_CHECK(field.errorPos == 0);
      FUZZ_CHECK(k % 2 == 0 ? xs.Holds(field.value) : ys.Holds(field.value));
    }
  }
}

void CheckRegularEnd(const ContourJob& s) {
  const Range xs = RangeOf(s.X0, s.Dx, s.GridsI, s.Symmetrical);
  const Range ys = RangeOf(s.Y0, s.Dy, std::max<int>(s.GridsJ, 1), false);
  FUZZ_CHECK(gMemoryFiles.open.empty());
  ReferenceRun(s);
  for (int r = 1; r <= s.NumberOfLines; ++r) {
    const std::string name = LevelFileName(s, static_cast<std::int16_t>(r)).substr(0, kNameLength);
    const auto file = gMemoryFiles.files.find(name);
    FUZZ_CHECK(file != gMemoryFiles.files.end());
    CheckLevelFile(file->second, s, r, xs, ys);
    FUZZ_CHECK(file->second == gMemoryFiles.files[RefName(r)]);
  }
}

bool ScratchEmpty() {
  DIR* dir = opendir(".");
  FUZZ_CHECK(dir != nullptr);
  bool empty = true;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  }
  closedir(dir);
  return empty;
}

void RemoveScratch() { rmdir(gScratch); }

// The folder the fuzzer was started in (its corpus paths are relative to it).
int gHome = -1;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gHome = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  FUZZ_CHECK(gHome >= 0 && mkdtemp(gScratch) != nullptr);
  std::atexit(RemoveScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzBytes in{data, size};
  const ContourJob s = SettingsOf(in);
  // The run on one thread or several, with blocks of 1 to 3 rows, as the
  // input's length falls: the reference below holds every division to the
  // same bytes.
  contour_rows::SetRunThreads({1 + static_cast<int>(size % 4), 1 + static_cast<int>(size / 4 % 3)});
  UseMemoryFiles();
  gMemoryFiles.files[kGridName] = std::string(in.Rest());
  CollectIoError();
  // One wait per node line at most, and one after an opening failure; the
  // reference run waits as often again.
  const int nodes = std::clamp<int>(s.GridsI, 0, kMaxRowNodes) * std::max<int>(s.GridsJ, 1);
  UseFuzzTerminal("", 2 * nodes + 2);

  FUZZ_CHECK(chdir(gScratch) == 0);
  const RunEnd end = ProcessGrid(s);
  FlushFuzzTerminal();
  const bool scratchEmpty = ScratchEmpty();
  FUZZ_CHECK(fchdir(gHome) == 0);
  FUZZ_CHECK(PendingIoError() == 0);

  // Only level files, each named as its level's, and nothing on the disk.
  std::set<std::string> levelNames;
  for (int r = 1; r <= std::min<int>(s.NumberOfLines, kMaxLevels); ++r) {
    levelNames.insert(LevelFileName(s, static_cast<std::int16_t>(r)).substr(0, kNameLength));
  }
  for (const std::string& name : gMemoryFiles.created) FUZZ_CHECK(levelNames.count(name) == 1);
  if (end == RunEnd::Refused) FUZZ_CHECK(gMemoryFiles.created.empty());
  FUZZ_CHECK(scratchEmpty);

  // Every text on row 23, within the window.
  const FuzzScreen& screen = gTerminal.screen;
  FUZZ_CHECK(!screen.beyondRightEdge);
  if (screen.firstRow != 0) FUZZ_CHECK(screen.firstRow == kMessageRow && screen.lastRow == kMessageRow);

  if (end == RunEnd::Regular) CheckRegularEnd(s);
  LeaveMemoryFiles();
  return 0;
}
