// The contour run: one pass over the grid file, keeping only the previous
// row, every cell handed with every level to the cell contouring.
#include <cstddef>
#include <new>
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

// x0 + index * step in the working precision, stored.
Real6 NodeCoordinate(Real6 origin, int index, Real6 step) {
  return ToReal6(FromReal6(origin) + static_cast<long double>(index) * FromReal6(step));
}

// Everything one run holds. Levels and node columns are 0-based here: slot
// r - 1 is level r, slot I - 1 is node I.
struct GridRun {
  const Settings& settings;
  int levelCount;
  int nodeCount;
  RunArray<TextReader> grid{1};
  RunArray<TextWriter> levelFiles;
  long double levels[kMaxLevels] = {};
  Real6 nodeX[kMaxRowNodes] = {};

  GridRun(const Settings& s, int levels, int nodes)
      : settings(s), levelCount(levels), nodeCount(nodes), levelFiles(static_cast<std::size_t>(levels)) {}
  TextReader& Grid() { return grid[0]; }
};

// Steps 1 and 2: the grid file and every level file with its first line;
// failures are left pending.
void OpenFiles(GridRun& run) {
  const Settings& s = run.settings;
  run.Grid().Open(s.InputFile);
  for (int r = 1; r <= run.levelCount; ++r) {
    TextWriter& file = run.levelFiles[static_cast<std::size_t>(r - 1)];
    file.Create(LevelFileName(s, static_cast<std::int16_t>(r)).substr(0, kFileNameLength));
    const Real6 level = ToReal6(FromReal6(s.Minimum) + static_cast<long double>(r - 1) * FromReal6(s.Increment));
    run.levels[r - 1] = FromReal6(level);
    file.WriteReal(run.levels[r - 1], kLevelFieldWidth);
    file.WriteLineEnd();
  }
  for (int i = 1; i <= run.nodeCount; ++i) run.nodeX[i - 1] = NodeCoordinate(s.X0, i, s.Dx);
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
    CutToLastCompleteLine(LevelFileName(run.settings, static_cast<std::int16_t>(r)).substr(0, kFileNameLength));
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

// Every level of one cell; false when a write failed.
bool ContourCell(GridRun& run, const GridPoint& p1, const GridPoint& p2, const GridPoint& p3,
                 const GridPoint& p4) {
  const bool mirror = run.settings.Symmetrical;
  const PreparedCell cell = PrepareCell(p1, p2, p3, p4, mirror);
  for (int r = 0; r < run.levelCount; ++r) {
    if (!LevelWithinCell(cell, run.levels[r])) continue;
    PreparedCellSegments(cell, run.levels[r], mirror, run.levelFiles[static_cast<std::size_t>(r)]);
    if (PendingIoError() != 0) return false;
  }
  return true;
}

// Row j (2 or more) against the previous row held in row; false when a write
// failed. On return row holds row j.
bool ContourRow(GridRun& run, RunArray<Real6>& row, int j) {
  const Settings& s = run.settings;
  ShowRowNumber(j);
  const Real6 yBelow = NodeCoordinate(s.Y0, j - 1, s.Dy);
  const Real6 y = NodeCoordinate(s.Y0, j, s.Dy);
  GridPoint p1{run.nodeX[0], yBelow, row[0]};
  GridPoint p4{run.nodeX[0], y, ReadGridValue(run.Grid(), s.DataColumn)};
  for (int i = 2; i <= run.nodeCount; ++i) {
    const std::size_t slot = static_cast<std::size_t>(i - 1);
    const GridPoint p2{run.nodeX[slot], yBelow, row[slot]};
    const GridPoint p3{run.nodeX[slot], y, ReadGridValue(run.Grid(), s.DataColumn)};
    if (!ContourCell(run, p1, p2, p3, p4)) return false;
    row[slot - 1] = p4.z;
    p1 = p2;
    p4 = p3;
  }
  row[static_cast<std::size_t>(run.nodeCount - 1)] = p4.z;
  return true;
}

// Steps 5 to 8; false when a write failed.
bool ContourGrid(GridRun& run) {
  const Settings& s = run.settings;
  ShowOnMessageRow("               ");  // clears the 15 columns the row number uses
  ShowRowNumber(1);
  RunArray<Real6> row(static_cast<std::size_t>(run.nodeCount));
  for (int i = 1; i <= run.nodeCount; ++i) row[static_cast<std::size_t>(i - 1)] = ReadGridValue(run.Grid(), s.DataColumn);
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

// The message for settings beyond what the run can hold, or empty.
std::string_view CapacityRefusal(const Settings& s) {
  if (s.GridsI < 1 || s.GridsI > kMaxRowNodes) return kGridsIRefused;
  if (s.NumberOfLines < 0 || s.NumberOfLines > kMaxLevels) return kLinesRefused;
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
    const Real6 value = ToReal6(grid.ReadReal());
    ++count;
    if (count == dataColumn) result = value;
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
