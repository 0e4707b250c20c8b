// The contour run: one pass over the grid file, keeping only the previous
// row, every cell handed with every level to the cell contouring.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <numeric>
#include <set>
#include <string>
#include <string_view>

#include "console/console.h"
#include "contour/cell.h"
#include "contour/contour.h"
#include "contour/level_file.h"
#include "contour/run_memory.h"

namespace {

constexpr int kMessageColumn = 1;
constexpr int kMessageRow = 23;
constexpr int kHeaderLineCapacity = 255;
constexpr int kLevelFieldWidth = 16;
constexpr std::size_t kFileNameLength = 79;

constexpr std::string_view kOpenError = "File open error !";
constexpr std::string_view kReadError = "File read error !";
constexpr std::string_view kWriteError = "File write error !";
constexpr std::string_view kGridsIRefused = "Grids I must be 1 to 202 !";
constexpr std::string_view kLinesRefused = "Number of Lines must be 0 to 20 !";
constexpr std::string_view kNameRefused = "Output file name too long !";

void ShowOnMessageRow(std::string_view text) {
  PlaceCursor(kMessageColumn, kMessageRow);
  WriteText(text);
}

void ShowMessageAndWait(std::string_view text) {
  ShowOnMessageRow(text);
  ReadLineInput();
}

// ReadGridValue with the value as Real6ToDouble gives it: a 6-byte record is
// stored and loaded piece by piece, and a load just after such stores stalls.
double ReadGridStored(TextReader& grid, std::int16_t dataColumn) {
  // Every number is read and checked; a line without a number at dataColumn
  // gives 0.
  const double result = grid.ReadLineStored(dataColumn);
  grid.SkipLine();
  if (CollectIoError() != 0) ShowMessageAndWait(kReadError);
  return result;
}

// For the operations whose failure the run does not handle itself.
void StopOnPendingError() {
  if (const int code = PendingIoError(); code != 0) RuntimeErrorStop(code);
}

void ShowRowNumber(int j) {
  std::string text = "J = ";
  text += FormatInt(j, 3);
  ShowOnMessageRow(text);
}

// count objects of T in run memory, value-initialised, destroyed in order.
template <typename T>
class RunArray {
 public:
  explicit RunArray(std::size_t count)
      : count_(count), items_(static_cast<T*>(AllocateRunMemory(count * sizeof(T)))) {
    for (std::size_t k = 0; k < count_; ++k) new (items_ + k) T();
  }
  RunArray(const RunArray&) = delete;
  RunArray& operator=(const RunArray&) = delete;
  ~RunArray() {
    for (std::size_t k = 0; k < count_; ++k) items_[k].~T();
    ReleaseRunMemory(items_);
  }
  T& operator[](std::size_t k) { return items_[k]; }

 private:
  std::size_t count_;
  T* items_;
};

// The name the file of level r is created under: the level file name up to
// its first 79 characters.
std::string CreatedName(const Settings& s, int r) {
  return LevelFileName(s, static_cast<std::int16_t>(r)).substr(0, kFileNameLength);
}

// origin + index * step in the working precision, stored.
Real6 NodeCoordinate(Real6 origin, int index, Real6 step) {
  return ToReal6(FromReal6(origin) + static_cast<long double>(index) * FromReal6(step));
}

// A stored coordinate and the text it has in a segment line.
struct Coordinate {
  double value;
  FieldText text;
};

Coordinate CoordinateOf(Real6 stored) {
  const double value = Real6ToDouble(stored);
  return {value, FieldTextOf(value)};
}

// The x of the grid's columns, kept for the whole run. Slot I - 1 is node I;
// centre and mirroredCentre of slot I - 1 belong to the cell whose
// right-hand nodes are I.
struct Columns {
  Coordinate x[kMaxRowNodes];
  Coordinate mirrored[kMaxRowNodes];
  Coordinate centre[kMaxRowNodes];
  Coordinate mirroredCentre[kMaxRowNodes];
};

// The y of row j, of row j - 1 and of the centres of its cells.
struct RowCoordinates {
  Coordinate below;
  Coordinate here;
  Coordinate centre;
};

// The level values in ascending order, for finding the levels within a
// cell's range.
struct LevelOrder {
  int count = 0;
  double values[kMaxLevels] = {};
  std::uint32_t smallest[kMaxLevels + 1] = {};  // [k]: bits r - 1 of the levels of the k smallest values
  int low = 0;                                  // values[0..low) lie below the last cell's range
  int high = 0;                                 // values[0..high) lie below or within it
};

LevelOrder OrderOf(const double* levels, int count) {
  int slots[kMaxLevels];
  std::iota(slots, slots + count, 0);
  std::sort(slots, slots + count, [&](int a, int b) { return levels[a] < levels[b]; });
  LevelOrder order;
  order.count = count;
  for (int k = 0; k < count; ++k) {
    order.values[k] = levels[slots[k]];
    order.smallest[k + 1] = order.smallest[k] | (std::uint32_t{1} << slots[k]);
  }
  return order;
}

// A level file and the storage its writer collects in after the first 32
// KiB: writes of 128 KiB cost the system much less per byte. Part of the
// level files' one allocation.
struct LevelFile {
  TextWriter writer;
  char storage[128 * 1024];
};

// Everything one run holds. Levels are 0-based here: slot r - 1 is level r.
struct GridRun {
  const Settings& settings;
  int levelCount;
  int nodeCount;
  RunArray<TextReader> grid{1};
  RunArray<LevelFile> levelFiles;
  double levels[kMaxLevels] = {};  // stored
  LevelOrder order;
  Columns columns = {};

  GridRun(const Settings& s, int levels, int nodes)
      : settings(s), levelCount(levels), nodeCount(nodes), levelFiles(static_cast<std::size_t>(levels)) {}
  TextReader& Grid() { return grid[0]; }
  TextWriter& Level(int r) { return levelFiles[static_cast<std::size_t>(r)].writer; }
};

void ComputeColumns(GridRun& run) {
  const Settings& s = run.settings;
  Columns& c = run.columns;
  Real6 left = kReal6Zero;
  for (int i = 1; i <= run.nodeCount; ++i) {
    const Real6 x = NodeCoordinate(s.X0, i, s.Dx);
    c.x[i - 1] = CoordinateOf(x);
    c.mirrored[i - 1] = CoordinateOf(MirroredX(x));
    if (i > 1) {
      const Real6 centre = CentreOf(left, x, x, left);  // P1..P4 of the cell
      c.centre[i - 1] = CoordinateOf(centre);
      c.mirroredCentre[i - 1] = CoordinateOf(MirroredX(centre));
    }
    left = x;
  }
}

RowCoordinates ComputeRow(const Settings& s, int j) {
  const Real6 below = NodeCoordinate(s.Y0, j - 1, s.Dy);
  const Real6 here = NodeCoordinate(s.Y0, j, s.Dy);
  return {CoordinateOf(below), CoordinateOf(here), CoordinateOf(CentreOf(below, below, here, here))};
}

// The opening: the grid file and every level file with its first line, all
// attempted; failures are left pending.
void OpenFiles(GridRun& run) {
  const Settings& s = run.settings;
  run.Grid().Open(s.InputFile);
  for (int r = 1; r <= run.levelCount; ++r) {
    LevelFile& levelFile = run.levelFiles[static_cast<std::size_t>(r - 1)];
    TextWriter& file = levelFile.writer;
    file.Create(CreatedName(s, r));
    file.UseBuffer(levelFile.storage, sizeof levelFile.storage);
    const Real6 level =
        ToReal6(FromReal6(s.Minimum) + static_cast<long double>(r - 1) * FromReal6(s.Increment));
    run.levels[r - 1] = Real6ToDouble(level);
    file.WriteReal(FromReal6(level), kLevelFieldWidth);
    file.WriteLineEnd();
  }
  run.order = OrderOf(run.levels, run.levelCount);
}

// After "File open error !" or "File write error !": every file is closed
// with what was written so far, and a level file that a short write left
// with a partial last line is cut back to its last complete line. Failures
// here are dropped: the failure that ended the run is reported instead.
void CloseAfterFailure(GridRun& run) {
  for (int r = 1; r <= run.levelCount; ++r) {
    TextWriter& file = run.Level(r - 1);
    if (!file.IsOpen()) continue;
    file.Close();
    CollectIoError();
    CutToLastCompleteLine(CreatedName(run.settings, r));
  }
  if (run.Grid().IsOpen()) run.Grid().Close();
  CollectIoError();
}

void SkipHeader(TextReader& grid, int lines) {
  for (int k = 1; k <= lines; ++k) {
    grid.ReadText(kHeaderLineCapacity);
    StopOnPendingError();
    grid.SkipLine();
    StopOnPendingError();
  }
}

// Bit r - 1 for every level r with zMin <= L(r) <= zMax, as LevelWithinCell
// decides. The positions in the order move from the last cell's, which had
// nearly the same range: they rarely move at all.
std::uint32_t LevelsWithin(LevelOrder& order, double zMin, double zMax) {
  while (order.low > 0 && order.values[order.low - 1] >= zMin) --order.low;
  while (order.low < order.count && order.values[order.low] < zMin) ++order.low;
  while (order.high > 0 && order.values[order.high - 1] > zMax) --order.high;
  while (order.high < order.count && order.values[order.high] <= zMax) ++order.high;
  return order.smallest[order.high] & ~order.smallest[order.low];
}

// Every level of the cell whose right-hand nodes are in slot, of rows y, with
// the values z of P1..P4; false when a write failed.
bool ContourCell(GridRun& run, const RowCoordinates& y, const double (&z)[4], std::size_t slot) {
  const std::uint32_t within = LevelsWithin(run.order, std::min({z[0], z[1], z[2], z[3]}),
                                            std::max({z[0], z[1], z[2], z[3]}));
  if (within == 0) return true;  // most cells
  const bool mirror = run.settings.Symmetrical;
  const Columns& c = run.columns;
  const std::size_t left = slot - 1;
  const Coordinate* const xs[5] = {&c.x[left], &c.x[slot], &c.x[slot], &c.x[left], &c.centre[slot]};
  const Coordinate* const ys[5] = {&y.below, &y.below, &y.here, &y.here, &y.centre};
  PreparedCell cell;
  for (int k = 0; k < 5; ++k) {
    cell.pass[0][k] = {xs[k]->value, ys[k]->value, k < 4 ? z[k] : 0};
    cell.xText[0][k] = &xs[k]->text;
    cell.yText[k] = &ys[k]->text;
  }
  if (mirror) {
    const Coordinate* const mirrored[5] = {&c.mirrored[left], &c.mirrored[slot], &c.mirrored[slot],
                                           &c.mirrored[left], &c.mirroredCentre[slot]};
    for (int k = 0; k < 5; ++k) {
      cell.pass[1][k].x = mirrored[k]->value;
      cell.xText[1][k] = &mirrored[k]->text;
    }
  }
  CompleteCell(cell, mirror);
  for (std::uint32_t left = within; left != 0; left &= left - 1) {
    const int r = __builtin_ctz(left);  // in level order
    PreparedCellSegments(cell, run.levels[r], mirror, run.Level(r));
    if (PendingIoError() != 0) return false;
  }
  return true;
}

// Row j (2 or more) against the previous row held in row; false when a write
// failed. On return row holds row j. The corners P1 = (I-1, j-1),
// P2 = (I, j-1), P3 = (I, j), P4 = (I-1, j) move one node on per cell.
bool ContourRow(GridRun& run, RunArray<Real6>& row, int j) {
  const Settings& s = run.settings;
  ShowRowNumber(j);
  const RowCoordinates y = ComputeRow(s, j);
  double z1 = Real6ToDouble(row[0]);
  double z4 = ReadGridStored(run.Grid(), s.DataColumn);  // node (1, j)
  for (int i = 2; i <= run.nodeCount; ++i) {
    const std::size_t slot = static_cast<std::size_t>(i - 1);
    const double z3 = ReadGridStored(run.Grid(), s.DataColumn);
    const double z2 = Real6ToDouble(row[slot]);
    if (!ContourCell(run, y, {z1, z2, z3, z4}, slot)) return false;
    StoreReal6(row[slot - 1], z4);
    z1 = z2;
    z4 = z3;
  }
  StoreReal6(row[static_cast<std::size_t>(run.nodeCount - 1)], z4);
  return true;
}

// The first row, then every further row with its cells; false when a write
// failed. The row buffer lives only for this.
bool ContourGrid(GridRun& run) {
  const Settings& s = run.settings;
  ShowOnMessageRow("               ");  // clears the 15 columns the row number uses
  ShowRowNumber(1);
  RunArray<Real6> row(static_cast<std::size_t>(run.nodeCount));
  for (int i = 1; i <= run.nodeCount; ++i) {
    StoreReal6(row[static_cast<std::size_t>(i - 1)], ReadGridStored(run.Grid(), s.DataColumn));
  }
  for (int j = 2; j <= s.GridsJ; ++j) {
    if (!ContourRow(run, row, j)) return false;
  }
  return true;
}

void CloseFiles(GridRun& run) {
  for (int r = 0; r < run.levelCount; ++r) {
    run.Level(r).Close();
    StopOnPendingError();
  }
  run.Grid().Close();
  StopOnPendingError();
}

// File names are cut to 79 characters: behind a long output base the level
// number is cut off, and two levels would write into one file.
bool LevelFilesShareAName(const Settings& s) {
  std::set<std::string> names;
  for (int r = 1; r <= s.NumberOfLines; ++r) {
    if (!names.insert(LevelFileName(s, static_cast<std::int16_t>(r)).substr(0, kFileNameLength)).second) return true;
  }
  return false;
}

// The message for settings beyond what the run can hold, or empty.
std::string_view CapacityRefusal(const Settings& s) {
  if (s.GridsI < 1 || s.GridsI > kMaxRowNodes) return kGridsIRefused;
  if (s.NumberOfLines < 0 || s.NumberOfLines > kMaxLevels) return kLinesRefused;
  if (LevelFilesShareAName(s)) return kNameRefused;
  return {};
}

// Nothing has been opened. An error still pending from before the run is
// reported as the opening phase would report it.
RunEnd Refuse(std::string_view message) {
  if (CollectIoError() != 0) {
    ShowMessageAndWait(kOpenError);
    return RunEnd::OpenError;
  }
  ShowMessageAndWait(message);
  return RunEnd::Refused;
}

}  // namespace

RunEnd ProcessGrid(const Settings& settings) {
  if (const std::string_view refusal = CapacityRefusal(settings); !refusal.empty()) return Refuse(refusal);
  GridRun run(settings, settings.NumberOfLines, settings.GridsI);
  OpenFiles(run);
  ComputeColumns(run);
  if (CollectIoError() != 0) {
    CloseAfterFailure(run);
    ShowMessageAndWait(kOpenError);
    return RunEnd::OpenError;
  }
  SkipHeader(run.Grid(), settings.SkipLines);
  if (!ContourGrid(run)) {
    CollectIoError();
    CloseAfterFailure(run);
    ShowMessageAndWait(kWriteError);
    return RunEnd::WriteError;
  }
  CloseFiles(run);
  return RunEnd::Regular;
}

Real6 ReadGridValue(TextReader& grid, std::int16_t dataColumn) {
  return Real6FromDouble(ReadGridStored(grid, dataColumn));
}

std::string LevelSuffix(std::int16_t r) {
  std::string text = FormatInt(r, 2, 4);
  text.erase(0, text.find_first_not_of(' '));
  text = ("00" + text).substr(0, 4);
  return text.substr(text.size() - 2);
}

std::string LevelFileName(const Settings& settings, std::int16_t r) {
  return settings.OutputFile + LevelSuffix(r) + ".DAT";
}
