// The contour engine: a grid of stored values held in memory, of any size
// and with any number of levels, contoured by the run's own cell code on
// the cores. No files and no screen: callers (isocontour) take the level
// files' text or whole lines through sinks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "real6/real6.h"

// Node I of a row (from 1) lies at X0 + I·Dx, row J (from 1) at Y0 + J·Dy,
// each computed in the working precision and stored, as isoliner's settings
// place them. Any number of columns and rows.
struct GridFrame {
  Real6 x0 = kReal6Zero;
  Real6 y0 = kReal6Zero;
  Real6 dx = kReal6Zero;
  Real6 dy = kReal6Zero;
  std::int64_t columns = 0;  // nodes a row
  std::int64_t rows = 0;
};

// Level r (from 0) of an even series as isoliner computes it: Minimum +
// r·Increment in the working precision, stored (held as a double).
double EvenLevel(Real6 minimum, Real6 increment, int r);

// The first line of a level file of level (a stored value): its value at
// width 16 and CR LF, 18 bytes, into out.
void LevelFileFirstLine(double level, char (&out)[18]);

// What a run tells its caller as it goes, on the caller's thread.
struct EngineCalls {
  void* context = nullptr;
  // At least every 100 ms or so: done of total units of work; false stops the run.
  bool (*progress)(void* context, std::int64_t done, std::int64_t total) = nullptr;
};

enum class EngineEnd { kWhole, kSinkFailed, kStopped, kNoMemory };

// z: frame.columns × frame.rows values, row 1 first, x running fastest,
// each a stored Real6 held as a double, or NaN for a node without data. A
// cell with a corner without data gives nothing. levels: levelCount stored
// values in the order of their files (any order of values, repeats
// allowed). threads: 0 takes the run's own choice (ISOLINER_THREADS or
// the cores); every number of threads gives the same output.

// The level files' segment lines, exactly the bytes isoliner's run writes
// after each file's first line for the same frame, values and level (for a
// grid within isoliner's limits, byte for byte the hand path's files), cells
// in row order. Wider grids and more levels keep the same rule: row by row,
// each row's cells from the left. append is called on the caller's thread,
// in order within each level; false stops the run (kSinkFailed).
struct LevelTextSink {
  void* context = nullptr;
  bool (*append)(void* context, int level, const char* text, std::size_t size) = nullptr;
};
EngineEnd ContourLevelText(const GridFrame& frame, const double* z, const double* levels, int levelCount,
                           int threads, const LevelTextSink& sink, const EngineCalls& calls = {});

// Whole lines at each level, for the GIS outputs and maps. A node whose
// value equals the level counts as just above it (gdal_contour's rule), so
// lines cross cell edges and diagonals only and never branch; zero-length
// pieces and ways out and back along nodes on the level are dropped, a
// closed ring's last point is its first, and an open
// line ends only on the grid's border or on the edge of a cell without data.
// Points are stored values (Real6 held as doubles). The values above a line
// lie on its right. take is called on the caller's thread, levels in their
// order, each level's lines in a fixed order (that of their first
// segment's cell in row order), whatever the threads; false stops the run.
struct LineSink {
  void* context = nullptr;
  bool (*take)(void* context, int level, const double* x, const double* y, std::size_t points,
               bool closed) = nullptr;
};
EngineEnd ContourLines(const GridFrame& frame, const double* z, const double* levels, int levelCount, int threads,
                       const LineSink& sink, const EngineCalls& calls = {});
