// The contour run: one pass over the grid file, keeping only the previous
// row, every cell handed with every level to the cell contouring.
#include <cstddef>
#include <new>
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

// The x values of the grid's columns in the working precision, kept for the
// whole run. Slot I - 1 is node I; centre and mirroredCentre of slot I - 1
// belong to the cell whose right-hand nodes are I.
struct Columns {
  long double x[kMaxRowNodes];
  long double mirrored[kMaxRowNodes];
  long double centre[kMaxRowNodes];
  long double mirroredCentre[kMaxRowNodes];
};

// The y values of row j, of row j - 1 and of the centres of its cells.
struct RowCoordinates {
  long double below;
  long double here;
  long double centre;
};

// Everything one run holds. Levels are 0-based here: slot r - 1 is level r.
struct GridRun {
  const Settings& settings;
  int levelCount;
  int nodeCount;
  RunArray<TextReader> grid{1};
  RunArray<TextWriter> levelFiles;
  long double levels[kMaxLevels] = {};
  double levelRange[kMaxLevels] = {};  // the same, for LevelWithinCell
  Columns columns = {};

  GridRun(const Settings& s, int levels, int nodes)
      : settings(s), levelCount(levels), nodeCount(nodes), levelFiles(static_cast<std::size_t>(levels)) {}
  TextReader& Grid() { return grid[0]; }
};

void ComputeColumns(GridRun& run) {
  const Settings& s = run.settings;
  Columns& c = run.columns;
  Real6 left = kReal6Zero;
  for (int i = 1; i <= run.nodeCount; ++i) {
    const Real6 x = NodeCoordinate(s.X0, i, s.Dx);
    c.x[i - 1] = FromReal6(x);
    c.mirrored[i - 1] = FromReal6(MirroredX(x));
    if (i > 1) {
      const Real6 centre = CentreOf(left, x, x, left);  // P1..P4 of the cell
      c.centre[i - 1] = FromReal6(centre);
      c.mirroredCentre[i - 1] = FromReal6(MirroredX(centre));
    }
    left = x;
  }
}

RowCoordinates ComputeRow(const Settings& s, int j) {
  const Real6 below = NodeCoordinate(s.Y0, j - 1, s.Dy);
  const Real6 here = NodeCoordinate(s.Y0, j, s.Dy);
  return {FromReal6(below), FromReal6(here), FromReal6(CentreOf(below, below, here, here))};
}

// The opening: the grid file and every level file with its first line, all
// attempted; failures are left pending.
void OpenFiles(GridRun& run) {
  const Settings& s = run.settings;
  run.Grid().Open(s.InputFile);
  for (int r = 1; r <= run.levelCount; ++r) {
    TextWriter& file = run.levelFiles[static_cast<std::size_t>(r - 1)];
    file.Create(CreatedName(s, r));
    const Real6 level =
        ToReal6(FromReal6(s.Minimum) + static_cast<long double>(r - 1) * FromReal6(s.Increment));
    run.levels[r - 1] = FromReal6(level);
    run.levelRange[r - 1] = static_cast<double>(run.levels[r - 1]);
    file.WriteReal(run.levels[r - 1], kLevelFieldWidth);
    file.WriteLineEnd();
  }
}

// After "File open error !" or "File write error !": every file is closed
// with what was written so far, and a level file that a short write left
// with a partial last line is cut back to its last complete line. Failures
// here are dropped: the failure that ended the run is reported instead.
void CloseAfterFailure(GridRun& run) {
  for (int r = 1; r <= run.levelCount; ++r) {
    TextWriter& file = run.levelFiles[static_cast<std::size_t>(r - 1)];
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

// Every level of the cell whose right-hand nodes are in slot; false when a
// write failed.
bool ContourCell(GridRun& run, const Vertex (&corners)[4], std::size_t slot, long double centreY) {
  const bool mirror = run.settings.Symmetrical;
  const Columns& c = run.columns;
  long double mirroredX[5] = {};
  if (mirror) {
    mirroredX[0] = mirroredX[3] = c.mirrored[slot - 1];
    mirroredX[1] = mirroredX[2] = c.mirrored[slot];
    mirroredX[4] = c.mirroredCentre[slot];
  }
  const PreparedCell cell = PrepareCell(corners, c.centre[slot], centreY, mirroredX, mirror);
  for (int r = 0; r < run.levelCount; ++r) {
    if (!LevelWithinCell(cell, run.levelRange[r])) continue;
    PreparedCellSegments(cell, run.levels[r], mirror, run.levelFiles[static_cast<std::size_t>(r)]);
    if (PendingIoError() != 0) return false;
  }
  return true;
}

// Row j (2 or more) against the previous row held in row; false when a write
// failed. On return row holds row j. The corners P1 = (I-1, j-1),
// P2 = (I, j-1), P3 = (I, j), P4 = (I-1, j) move one node on per cell.
bool ContourRow(GridRun& run, RunArray<Real6>& row, int j) {
  const Settings& s = run.settings;
  const long double* x = run.columns.x;
  ShowRowNumber(j);
  const RowCoordinates y = ComputeRow(s, j);
  Real6 left = ReadGridValue(run.Grid(), s.DataColumn);  // node (1, j)
  Vertex p1{x[0], y.below, FromReal6(row[0])};
  Vertex p4{x[0], y.here, FromReal6(left)};
  for (int i = 2; i <= run.nodeCount; ++i) {
    const std::size_t slot = static_cast<std::size_t>(i - 1);
    const Real6 right = ReadGridValue(run.Grid(), s.DataColumn);
    const Vertex p2{x[slot], y.below, FromReal6(row[slot])};
    const Vertex p3{x[slot], y.here, FromReal6(right)};
    if (!ContourCell(run, {p1, p2, p3, p4}, slot, y.centre)) return false;
    row[slot - 1] = left;
    left = right;
    p1 = p2;
    p4 = p3;
  }
  row[static_cast<std::size_t>(run.nodeCount - 1)] = left;
  return true;
}

// The first row, then every further row with its cells; false when a write
// failed. The row buffer lives only for this.
bool ContourGrid(GridRun& run) {
  const Settings& s = run.settings;
  ShowOnMessageRow("               ");  // clears the 15 columns the row number uses
  ShowRowNumber(1);
  RunArray<Real6> row(static_cast<std::size_t>(run.nodeCount));
  for (int i = 1; i <= run.nodeCount; ++i)
    row[static_cast<std::size_t>(i - 1)] = ReadGridValue(run.Grid(), s.DataColumn);
  for (int j = 2; j <= s.GridsJ; ++j) {
    if (!ContourRow(run, row, j)) return false;
  }
  return true;
}

void CloseFiles(GridRun& run) {
  for (int r = 0; r < run.levelCount; ++r) {
    run.levelFiles[static_cast<std::size_t>(r)].Close();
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
  Real6 result = kReal6Zero;  // a line without a number at dataColumn gives 0
  int count = 0;
  while (!grid.AtLineEnd() && PendingIoError() == 0) {
    // Every number is read; only the one kept needs storing.
    const long double value = grid.ReadReal();
    ++count;
    if (count == dataColumn) result = ToReal6(value);
  }
  grid.SkipLine();
  if (CollectIoError() != 0) ShowMessageAndWait(kReadError);
  return result;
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
