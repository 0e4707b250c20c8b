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
#include "contour/engine.h"
#include "contour/pipeline.h"
#include "contour/run.h"
#include "contour/run_memory.h"
#include "contour/run_rows.h"
#include "numtext/numtext.h"
#include "textfiles/node_lines.h"

namespace {

using namespace contour_rows;

constexpr int kMessageColumn = 1;
constexpr int kMessageRow = 23;
constexpr int kHeaderLineCapacity = 255;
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
  const double result = NodeLineReader(grid).Read(dataColumn);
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

// The name the file of level r is created under: the level file name up to
// its first 79 characters.
std::string CreatedName(const ContourJob& s, int r) {
  return LevelFileName(s, static_cast<std::int16_t>(r)).substr(0, kFileNameLength);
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
struct GridRun : CellWork {
  const ContourJob& job;
  int levelCount;
  int nodeCount;
  RunArray<TextReader> grid{1};
  RunArray<LevelFile> levelFiles;
  RunArray<Columns> columnsStorage{1};

  explicit GridRun(const ContourJob& j)
      : job(j), levelCount(j.NumberOfLines), nodeCount(j.GridsI), levelFiles(static_cast<std::size_t>(levelCount)) {
    mirror = j.Symmetrical;
    columns = &columnsStorage[0];
  }
  TextReader& Grid() { return grid[0]; }
  TextWriter& LevelWriter(int r) { return levelFiles[static_cast<std::size_t>(r)].writer; }
};

// The level files' writers as a sink for ContourCells, on the run's thread.
struct LevelFileSink {
  GridRun& run;
  static bool Takes(std::uint32_t) { return true; }
  bool Append(int r, const PreparedCell& cell, const double& level, bool mirror) {
    PreparedCellSegments(cell, level, mirror, run.LevelWriter(r));
    return PendingIoError() == 0;
  }
};

void ComputeColumns(GridRun& run) {
  FillColumns(run.columnsStorage[0], run.job.X0, run.job.Dx, 1, run.nodeCount);
}

// The file the grid file is: the open one, or the one its name leads to when
// it could not be opened (a level file must not empty that either).
FileIdentity GridIdentity(GridRun& run) {
  return run.Grid().IsOpen() ? run.Grid().Identity() : IdentityOfName(run.job.InputFile);
}

// Whether a level file's name leads to the grid file, before any is created.
bool ALevelFileIsTheGrid(const GridRun& run, const FileIdentity& grid) {
  for (int r = 1; r <= run.levelCount; ++r) {
    if (IdentityOfName(CreatedName(run.job, r)).Is(grid)) return true;
  }
  return false;
}

// How the opening of the level files ended.
enum class LevelFilesOpening {
  kOpened,     // every one attempted; failures are left pending
  kInUse,      // one is locked by another run: none emptied, all closed again
  kIsTheGrid,  // one is the grid (a link made since it was looked at): as kInUse
};

// The opening of the level files, each with its first line: every one is
// opened (created where missing) and locked before any is emptied, so that
// a run that finds one another run is writing, or the grid, leaves every
// file as it was. Other failures are left pending in file order, as each
// file had been created in turn.
LevelFilesOpening OpenLevelFiles(GridRun& run, const FileIdentity& grid) {
  const ContourJob& s = run.job;
  // However the program ends from here on, its level files end in whole lines.
  AtEveryEnd(CutFilesToWholeLines);
  WriteOpening openings[kMaxLevels];
  for (int r = 1; r <= run.levelCount; ++r) {
    const WriteOpening opening = run.LevelWriter(r - 1).OpenForWriting(CreatedName(s, r), grid);
    openings[r - 1] = opening;
    if (opening.inUse || opening.isAvoided) {
      for (int k = 0; k < r; ++k) run.LevelWriter(k).Close();
      return opening.inUse ? LevelFilesOpening::kInUse : LevelFilesOpening::kIsTheGrid;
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
    run.levelValues[r - 1] = EvenLevel(s.Minimum, s.Increment, r - 1);
    char firstLine[18];
    LevelFileFirstLine(run.levelValues[r - 1], firstLine);
    file.Write(std::string_view(firstLine, sizeof firstLine));
  }
  run.levelRanks = RanksOf(run.levelValues, run.levelCount);
  return LevelFilesOpening::kOpened;
}

// After "File open error !" or "File write error !": every file is closed
// with what was written so far, and a level file that a short write left
// with a partial last line is cut back to its last whole line. Failures
// here are dropped: the failure that ended the run is reported instead.
void CloseAfterFailure(GridRun& run) {
  for (int r = 1; r <= run.levelCount; ++r) {
    TextWriter& file = run.LevelWriter(r - 1);
    if (!file.IsOpen()) continue;
    // Cut while the file is still held (and locked): once closed, another
    // run may take it.
    file.FlushBuffer();
    file.CutToWholeLines();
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

// The nodes of a row from slot from on into here, as long as their lines are
// of the shape the reader has learnt; returns the slot after the last read.
// Such lines can neither fail nor show a message, so reading them ahead of
// the cells they complete changes nothing that can be seen.
int ReadKnownNodes(TextReader& grid, std::int16_t dataColumn, double* here, int from, int count) {
  NodeLineReader nodes(grid);
  int i = from;
  while (i < count && nodes.ReadFast(dataColumn, here[i])) ++i;
  return i;
}

// Of row j, the nodes first .. done - 1 just read into rows.here: their
// ranks, and with j >= 2 the cells they complete, beyond those up to the
// right-hand node made; false when a write failed.
bool MakeCells(GridRun& run, const RowCoordinates& y, const RowPair& rows, int j, int first, int done, int& made) {
  for (int k = first; k < done; ++k) rows.hereRanks[k] = RankOf(run.levelRanks, rows.here[k]);
  if (j >= 2 && done > made) {
    LevelFileSink sink{run};
    if (ContourCells(run, y, rows, made + 1, done, sink) != done + 1) return false;
  }
  made = std::max(made, done);
  return true;
}

// Row j into rows.here, every node from done on read in file order; with
// j >= 2 its cells are made against rows.below as their nodes come in, those
// up to the right-hand node made being made already. A node line the reader
// must decide is read only once every cell before it is written, so that its
// message (if any) comes where it would one node at a time. False when a
// write failed.
bool ReadRow(GridRun& run, const RowPair& rows, int j, int done = 0, int made = 1) {
  const ContourJob& s = run.job;
  const RowCoordinates y = j >= 2 ? ComputeRow(s, j) : RowCoordinates{};
  const int n = run.nodeCount;
  while (done < n) {
    const int first = done;
    done = ReadKnownNodes(run.Grid(), s.DataColumn, rows.here, done, n);
    if (done == first) rows.here[done++] = ReadGridStored(run.Grid(), s.DataColumn);
    if (!MakeCells(run, y, rows, j, first, done, made)) return false;
  }
  return true;
}

// The row number on row 23 while the other threads write: the row being
// written. Shown only when it moves; in between the console still looks at
// the keyboard for the STOP key as it is written to.
struct RowShown {
  int lastRow;
  int shown;
};

void ShowRowWritten(void* context, int rowsWritten) {
  RowShown& row = *static_cast<RowShown*>(context);
  const int j = std::min(rowsWritten + 1, row.lastRow);
  if (j == row.shown) {
    WriteText({});
    return;
  }
  row.shown = j;
  ShowRowNumber(j);
}

// Row j, read into here up to its node done, which could not be read (its
// error collected), made on the run's thread once every row before it is
// written, as one node at a time would have it: the cells before that node,
// the message, then the rest of the row. rows is two rows of room. False
// when a write failed.
bool ReadRowAfterError(GridRun& run, Pipeline& pipeline, RowShown& shown, const RowPair& rows, int j,
                       const double* here, int done) {
  const std::size_t n = static_cast<std::size_t>(run.nodeCount);
  std::copy_n(pipeline.RowBefore(), n, rows.below);
  std::copy_n(here, done + 1, rows.here);
  if (!pipeline.Drain()) return false;
  ShowRowWritten(&shown, pipeline.RowsWritten());
  for (std::size_t k = 0; k < n; ++k) rows.belowRanks[k] = RankOf(run.levelRanks, rows.below[k]);
  const RowCoordinates y = ComputeRow(run.job, j);
  int made = 1;
  if (!MakeCells(run, y, rows, j, 0, done, made)) return false;
  ShowMessageAndWait(kReadError);
  if (!MakeCells(run, y, rows, j, done, done + 1, made) || !ReadRow(run, rows, j, done + 1, made)) return false;
  pipeline.SetRowBefore(rows.here);
  return true;
}

// The rows from 2 on, handed to the pipeline as they are read; false when a
// write failed. Row 1 is in rows.here.
bool ContourRowsInBlocks(GridRun& run, Pipeline& pipeline, RowShown& shown, const RowPair& rows) {
  const ContourJob& s = run.job;
  const int n = run.nodeCount;
  TextReader& grid = run.Grid();
  NodeLineReader nodes(grid);
  pipeline.SetRowBefore(rows.here);
  for (int j = 2; j <= s.GridsJ; ++j) {
    double* const here = pipeline.RowFor(j);
    if (here == nullptr) return false;
    bool whole = true;
    for (int done = ReadKnownNodes(grid, s.DataColumn, here, 0, n); done < n;
         done = ReadKnownNodes(grid, s.DataColumn, here, done + 1, n)) {
      here[done] = nodes.Read(s.DataColumn);
      if (CollectIoError() != 0) {
        if (!ReadRowAfterError(run, pipeline, shown, rows, j, here, done)) return false;
        whole = false;
        break;
      }
    }
    if (whole) pipeline.RowRead();
    ShowRowWritten(&shown, pipeline.RowsWritten());
  }
  if (!pipeline.Drain()) return false;
  ShowRowWritten(&shown, pipeline.RowsWritten());
  return true;
}

// The first row, then every further row with its cells; false when a write
// failed. The two rows live only for this. With more than one thread and
// cells to make, the rows after the first go through the pipeline.
bool ContourGrid(GridRun& run) {
  const ContourJob& s = run.job;
  ShowOnMessageRow("               ");  // clears the 15 columns the row number uses
  ShowRowNumber(1);
  const std::size_t n = static_cast<std::size_t>(run.nodeCount);
  RunArray<double> rows(2 * n);
  RunArray<Rank> ranks(2 * n);
  RowPair pair{&rows[n], &rows[0], &ranks[n], &ranks[0]};
  if (!ReadRow(run, pair, 1)) return false;
  const RunThreads division = ChosenRunThreads();
  if (division.threads > 1 && run.levelCount > 0 && run.nodeCount > 1 && s.GridsJ > 1) {
    TextWriter* files[kMaxLevels];
    for (int r = 0; r < run.levelCount; ++r) files[r] = &run.LevelWriter(r);
    RowShown shown{s.GridsJ, 1};
    Pipeline pipeline(s, run, files, run.nodeCount, run.levelCount, division, {ShowRowWritten, &shown});
    if (pipeline.Start()) return ContourRowsInBlocks(run, pipeline, shown, pair);
  }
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
    run.LevelWriter(r).Close();
    StopOnPendingError();
  }
  run.Grid().Close();
  StopOnPendingError();
}

// File names are cut to 79 characters: behind a long output base the level
// number is cut off, and two levels would write into one file.
bool LevelFilesShareAName(const ContourJob& s) {
  std::set<std::string> names;
  for (int r = 1; r <= s.NumberOfLines; ++r) {
    if (!names.insert(CreatedName(s, r)).second) return true;
  }
  return false;
}

// The message for settings beyond what the run can hold, or empty.
std::string_view CapacityRefusal(const ContourJob& s) {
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

RunEnd ProcessGrid(const ContourJob& job) {
  if (const std::string_view refusal = CapacityRefusal(job); !refusal.empty()) return Refuse(refusal);
  GridRun run(job);
  run.Grid().Open(job.InputFile);
  const FileIdentity grid = GridIdentity(run);
  const LevelFilesOpening opening =
      ALevelFileIsTheGrid(run, grid) ? LevelFilesOpening::kIsTheGrid : OpenLevelFiles(run, grid);
  if (opening == LevelFilesOpening::kIsTheGrid) {
    run.Grid().Close();
    return Refuse(kSameFileRefused);
  }
  if (opening == LevelFilesOpening::kInUse) SetIoError(kErrorAccessDenied);
  ComputeColumns(run);
  if (CollectIoError() != 0) {
    CloseAfterFailure(run);
    ShowMessageAndWait(kOpenError);
    return RunEnd::OpenError;
  }
  SkipHeader(run.Grid(), job.SkipLines);
  if (!ContourGrid(run)) {
    CollectIoError();
    CloseAfterFailure(run);
    ShowMessageAndWait(kWriteError);
    return RunEnd::WriteError;
  }
  CloseFiles(run);
  return RunEnd::Regular;
}

void* AllocateRunMemory(std::size_t bytes) {
  void* memory = TryAllocateRunMemory(bytes);
  if (memory == nullptr) RuntimeErrorStop(kErrorOutOfMemory);
  return memory;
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

std::string LevelFileName(const ContourJob& job, std::int16_t r) {
  return job.OutputFile + LevelSuffix(r) + ".DAT";
}
