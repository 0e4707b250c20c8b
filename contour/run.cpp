// The contour run: one pass over the grid file, keeping only the previous
// row, every cell handed with every level to the cell contouring.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <utility>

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
constexpr std::string_view kSameFileRefused = "Output file is the input file !";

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
  const double result = grid.ReadNodeLine(dataColumn);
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
  bool clearOfZero[kMaxRowNodes];  // ClearOfZero of every two of both nodes' x and the centre's
};

// The y of row j, of row j - 1 and of the centres of its cells.
struct RowCoordinates {
  Coordinate below;
  Coordinate here;
  Coordinate centre;
  bool clearOfZero;  // ClearOfZero of every two of both rows' y and the centres'
};

// The levels in ascending order, for counting the levels below a value
// and at or below it. Where the levels are evenly spaced, as they are made,
// one product finds the count to within one, which a compare or two then
// makes exact; any other spacing only takes more compares.
struct LevelRanks {
  int count = 0;
  double sorted[kMaxLevels] = {};
  std::uint32_t smallest[kMaxLevels + 1] = {};  // [k]: bits r - 1 of the levels of the k smallest values
  double origin = 0;                            // the smallest value
  double scale = 0;                             // (count - 1) over the span of the values, or 0
};

LevelRanks RanksOf(const double* levels, int count) {
  int slots[kMaxLevels];
  for (int k = 0; k < count; ++k) slots[k] = k;
  std::sort(slots, slots + count, [&](int a, int b) { return levels[a] < levels[b]; });
  LevelRanks ranks;
  ranks.count = count;
  for (int k = 0; k < count; ++k) {
    ranks.sorted[k] = levels[slots[k]];
    ranks.smallest[k + 1] = ranks.smallest[k] | (std::uint32_t{1} << slots[k]);
  }
  if (count > 1) {
    ranks.origin = ranks.sorted[0];
    const double span = ranks.sorted[count - 1] - ranks.sorted[0];
    if (span > 0 && std::isfinite(span)) ranks.scale = (count - 1) / span;
  }
  return ranks;
}

// Where a value lies among the levels: how many are below it and how many
// at or below it.
struct Rank {
  std::uint8_t below;
  std::uint8_t atMost;
};

Rank RankOf(const LevelRanks& ranks, double z) {
  const int n = ranks.count;
  // The estimate is kept within [0, n] before it becomes an integer.
  const double estimate = std::clamp((z - ranks.origin) * ranks.scale + 1, 0.0, static_cast<double>(n));
  int below = static_cast<int>(estimate);
  while (below > 0 && ranks.sorted[below - 1] >= z) --below;
  while (below < n && ranks.sorted[below] < z) ++below;
  int atMost = below;
  while (atMost < n && ranks.sorted[atMost] <= z) ++atMost;
  return {static_cast<std::uint8_t>(below), static_cast<std::uint8_t>(atMost)};
}

// A level file and the storage its writer collects in after the first 32
// KiB: writes of 128 KiB cost the system much less per byte. Part of the
// level files' one allocation.
struct LevelFile {
  TextWriter writer;
  char storage[128 * 1024];
};

// Everything one run holds; the large parts in run memory, as the stack may
// be small. Levels are 0-based here: slot r - 1 is level r.
struct GridRun {
  const Settings& settings;
  int levelCount;
  int nodeCount;
  RunArray<TextReader> grid{1};
  RunArray<LevelFile> levelFiles;
  RunArray<Columns> columnsStorage{1};
  Columns& columns = columnsStorage[0];
  double levels[kMaxLevels] = {};  // stored
  LevelRanks levelRanks;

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
      c.clearOfZero[i - 1] = ClearOfZero(c.x[i - 2].value, c.x[i - 1].value) &&
                             ClearOfZero(c.x[i - 2].value, c.centre[i - 1].value) &&
                             ClearOfZero(c.x[i - 1].value, c.centre[i - 1].value);
    }
    left = x;
  }
}

RowCoordinates ComputeRow(const Settings& s, int j) {
  const Real6 below = NodeCoordinate(s.Y0, j - 1, s.Dy);
  const Real6 here = NodeCoordinate(s.Y0, j, s.Dy);
  RowCoordinates y{CoordinateOf(below), CoordinateOf(here), CoordinateOf(CentreOf(below, below, here, here)), false};
  y.clearOfZero = ClearOfZero(y.below.value, y.here.value) && ClearOfZero(y.below.value, y.centre.value) &&
                  ClearOfZero(y.here.value, y.centre.value);
  return y;
}

// The file the grid file is: the open one, or the one its name leads to when
// it could not be opened (a level file must not empty that either).
FileIdentity GridIdentity(GridRun& run) {
  return run.Grid().IsOpen() ? run.Grid().Identity() : IdentityOfName(run.settings.InputFile);
}

// Whether a level file's name leads to the grid file, before any is created.
bool ALevelFileIsTheGrid(const GridRun& run, const FileIdentity& grid) {
  for (int r = 1; r <= run.levelCount; ++r) {
    if (IdentityOfName(CreatedName(run.settings, r)).Is(grid)) return true;
  }
  return false;
}

// How the level files were opened.
enum class LevelFiles {
  kOpened,     // every one attempted; failures are left pending
  kInUse,      // one is locked by another run: none emptied, all closed again
  kIsTheGrid,  // one is the grid (a link made since it was looked at): as kInUse
};

// The opening of the level files, each with its first line: every one is
// opened (created where missing) and locked before any is emptied, so that
// a run that finds one another run is writing, or the grid, leaves every
// file as it was. Other failures are left pending in file order, as each
// file had been created in turn.
LevelFiles OpenLevelFiles(GridRun& run, const FileIdentity& grid) {
  const Settings& s = run.settings;
  WriteOpening openings[kMaxLevels];
  for (int r = 1; r <= run.levelCount; ++r) {
    const WriteOpening opening = run.Level(r - 1).OpenForWriting(CreatedName(s, r), grid);
    openings[r - 1] = opening;
    if (opening.inUse || opening.isAvoided) {
      for (int k = 0; k < r; ++k) run.Level(k).Close();
      return opening.inUse ? LevelFiles::kInUse : LevelFiles::kIsTheGrid;
    }
  }
  for (int r = 1; r <= run.levelCount; ++r) {
    LevelFile& levelFile = run.levelFiles[static_cast<std::size_t>(r - 1)];
    TextWriter& file = levelFile.writer;
    if (openings[r - 1].error != 0) {
      SetIoError(openings[r - 1].error);
    } else {
      file.Empty();
    }
    file.UseBuffer(levelFile.storage, sizeof levelFile.storage);
    const Real6 level =
        ToReal6(FromReal6(s.Minimum) + static_cast<long double>(r - 1) * FromReal6(s.Increment));
    run.levels[r - 1] = Real6ToDouble(level);
    file.WriteReal(FromReal6(level), kLevelFieldWidth);
    file.WriteLineEnd();
  }
  run.levelRanks = RanksOf(run.levels, run.levelCount);
  return LevelFiles::kOpened;
}

// After "File open error !" or "File write error !": every file is closed
// with what was written so far, and a level file that a short write left
// with a partial last line is cut back to its last complete line. Failures
// here are dropped: the failure that ended the run is reported instead.
void CloseAfterFailure(GridRun& run) {
  for (int r = 1; r <= run.levelCount; ++r) {
    TextWriter& file = run.Level(r - 1);
    if (!file.IsOpen()) continue;
    // Cut while the file is still held (and locked): once closed, another
    // run may take it.
    file.FlushBuffer();
    CutToLastCompleteLine(CreatedName(run.settings, r), file.Descriptor());
    file.Close();
    CollectIoError();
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

// Every level of the cell whose right-hand nodes are in slot, of rows y,
// with the values z of P1..P4 and within its levels; false when a write
// failed.
bool ContourCell(GridRun& run, const RowCoordinates& y, const double (&z)[4], std::size_t slot,
                 std::uint32_t within) {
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
  CompleteCellPasses(cell, mirror);
  cell.clearOfZero = c.clearOfZero[slot] & y.clearOfZero;
  for (std::uint32_t left = within; left != 0; left &= left - 1) {
    const int r = __builtin_ctz(left);  // in level order
    PreparedCellSegments(cell, run.levels[r], mirror, run.Level(r));
    if (PendingIoError() != 0) return false;
  }
  return true;
}

// The two rows a row's cells are made of: below (row j - 1) and here (row
// j), node I in slot I - 1, each value with its rank among the levels.
struct RowPair {
  double* below;
  double* here;
  Rank* belowRanks;
  Rank* hereRanks;
};

// The cells whose right-hand nodes are from .. to (2 or more), every node
// up to to being in rows; false when a write failed. The levels of all of
// them are found first, and only the cells that some level reaches are
// visited, in order. The levels within [zMin, zMax] of a cell are those in
// places from the number below zMin (the least of its corners' numbers
// below) to the number at or below zMax (the greatest of theirs), as
// LevelWithinCell decides.
bool ContourCells(GridRun& run, const RowCoordinates& y, const RowPair& rows, int from, int to) {
  std::uint16_t reached[kMaxRowNodes];
  std::uint32_t levels[kMaxRowNodes];
  int count = 0;
  const LevelRanks& ranks = run.levelRanks;
  for (int i = from; i <= to; ++i) {
    const std::size_t slot = static_cast<std::size_t>(i - 1);
    const Rank r1 = rows.belowRanks[slot - 1], r2 = rows.belowRanks[slot], r3 = rows.hereRanks[slot],
               r4 = rows.hereRanks[slot - 1];
    const int low = std::min({r1.below, r2.below, r3.below, r4.below});
    const int high = std::max({r1.atMost, r2.atMost, r3.atMost, r4.atMost});
    const std::uint32_t within = high > low ? ranks.smallest[high] & ~ranks.smallest[low] : 0;
    reached[count] = static_cast<std::uint16_t>(i);
    levels[count] = within;
    count += within != 0;  // most cells: none
  }
  for (int k = 0; k < count; ++k) {
    const std::size_t slot = static_cast<std::size_t>(reached[k] - 1);
    const double z[4] = {rows.below[slot - 1], rows.below[slot], rows.here[slot], rows.here[slot - 1]};
    if (!ContourCell(run, y, z, slot, levels[k])) return false;
  }
  return true;
}

// The nodes of a row from slot from on into here, as long as their lines are
// of the shape the reader has learnt; returns the slot after the last read.
// Such lines can neither fail nor show a message, so reading them ahead of
// the cells they complete changes nothing that can be seen.
int ReadKnownNodes(TextReader& grid, std::int16_t dataColumn, double* here, int from, int count) {
  int i = from;
  while (i < count && grid.ReadNodeLineIfKnown(dataColumn, here[i])) ++i;
  return i;
}

// Row j into rows.here, every node read in file order; with j >= 2 its cells
// are made against rows.below as their nodes come in. A node line the
// reader must decide is read only once every cell before it is written,
// so that its message (if any) comes where it would one node at a time.
// False when a write failed.
bool ReadRow(GridRun& run, const RowPair& rows, int j) {
  const Settings& s = run.settings;
  const RowCoordinates y = j >= 2 ? ComputeRow(s, j) : RowCoordinates{};
  const int n = run.nodeCount;
  int done = 0;  // nodes read
  int made = 1;  // cells up to this right-hand node are made
  while (done < n) {
    const int first = done;
    done = ReadKnownNodes(run.Grid(), s.DataColumn, rows.here, done, n);
    if (done == first) rows.here[done++] = ReadGridStored(run.Grid(), s.DataColumn);
    for (int k = first; k < done; ++k) rows.hereRanks[k] = RankOf(run.levelRanks, rows.here[k]);
    if (j >= 2 && done > made && !ContourCells(run, y, rows, made + 1, done)) return false;
    made = std::max(made, done);
  }
  return true;
}

// The first row, then every further row with its cells; false when a write
// failed. The two rows live only for this.
bool ContourGrid(GridRun& run) {
  const Settings& s = run.settings;
  ShowOnMessageRow("               ");  // clears the 15 columns the row number uses
  ShowRowNumber(1);
  const std::size_t n = static_cast<std::size_t>(run.nodeCount);
  RunArray<double> rows(2 * n);
  RunArray<Rank> ranks(2 * n);
  RowPair pair{&rows[n], &rows[0], &ranks[n], &ranks[0]};
  if (!ReadRow(run, pair, 1)) return false;
  for (int j = 2; j <= s.GridsJ; ++j) {
    std::swap(pair.below, pair.here);
    std::swap(pair.belowRanks, pair.hereRanks);
    ShowRowNumber(j);
    if (!ReadRow(run, pair, j)) return false;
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

// Nothing is open, and no file has been emptied. An error still pending
// (from before the run, or the grid file's) is reported as the opening
// phase would report it.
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
  run.Grid().Open(settings.InputFile);
  const FileIdentity grid = GridIdentity(run);
  const LevelFiles opened = ALevelFileIsTheGrid(run, grid) ? LevelFiles::kIsTheGrid : OpenLevelFiles(run, grid);
  if (opened == LevelFiles::kIsTheGrid) {
    run.Grid().Close();
    return Refuse(kSameFileRefused);
  }
  if (opened == LevelFiles::kInUse) SetIoError(kErrorAccessDenied);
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
