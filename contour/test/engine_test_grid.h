// Grids for the engine's tests: node texts as a grid file holds them, the
// stored values the run reads from them, and pieces of the grid run through
// ProcessGrid in a child process (run_harness.h) for the level files'
// segment lines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "contour/contour.h"
#include "contour/engine.h"
#include "contour/test/run_harness.h"
#include "numtext/numtext.h"

struct TestGrid {
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  std::function<std::string(std::int64_t i, std::int64_t j)> text;  // node (i, j)'s, "" without data
  std::vector<double> z;  // as the run reads the texts, row 1 first, NaN without data

  std::size_t Slot(std::int64_t i, std::int64_t j) const { return static_cast<std::size_t>((j - 1) * columns + i - 1); }
};

// The stored value a node line of text gives.
inline double StoredOf(const std::string& text) { return Real6ToDouble(ToReal6(ParseReal(text).value)); }

// columns x rows nodes, node (i, j) of the text text(i, j) (the same on
// every call), or without data where it gives "".
inline TestGrid MakeGrid(std::int64_t columns, std::int64_t rows,
                         std::function<std::string(std::int64_t, std::int64_t)> text) {
  TestGrid grid;
  grid.columns = columns;
  grid.rows = rows;
  grid.text = std::move(text);
  grid.z.reserve(static_cast<std::size_t>(columns * rows));
  for (std::int64_t j = 1; j <= rows; ++j) {
    for (std::int64_t i = 1; i <= columns; ++i) {
      const std::string node = grid.text(i, j);
      grid.z.push_back(node.empty() ? std::numeric_limits<double>::quiet_NaN() : StoredOf(node));
    }
  }
  return grid;
}

// Nodes firstColumn .. lastColumn of rows firstRow .. lastRow as a grid
// file, one node a line.
inline std::string NodeLines(const TestGrid& grid, std::int64_t firstColumn, std::int64_t lastColumn,
                             std::int64_t firstRow, std::int64_t lastRow) {
  std::string lines;
  for (std::int64_t j = firstRow; j <= lastRow; ++j) {
    for (std::int64_t i = firstColumn; i <= lastColumn; ++i) {
      lines += grid.text(i, j);
      lines += "\r\n";
    }
  }
  return lines;
}

// The origin of a piece whose node 1 is node first of the whole: exact for
// the binary fractions the tests take.
inline Real6 PieceOrigin(Real6 origin, std::int64_t first, Real6 step) {
  return ToReal6(FromReal6(origin) + static_cast<long double>(first - 1) * FromReal6(step));
}

// The segment lines ProcessGrid writes for the piece of grid in columns
// firstColumn .. lastColumn and rows firstRow .. lastRow (within isoliner's
// limits), at the count levels from minimum by increment, one string a
// level; each file's first line is held to LevelFileFirstLine.
inline std::vector<std::string> ProcessGridPiece(const TestGrid& grid, const GridFrame& frame, std::int64_t firstColumn,
                                                 std::int64_t lastColumn, std::int64_t firstRow,
                                                 std::int64_t lastRow, Real6 minimum, Real6 increment, int count,
                                                 contour_rows::RunThreads division = {1, 32}) {
  TempDir dir;
  dir.Write("grid.dat", NodeLines(grid, firstColumn, lastColumn, firstRow, lastRow));
  ContourJob job;
  job.InputFile = "grid.dat";
  job.OutputFile = "Out";
  job.DataColumn = 1;
  job.GridsI = static_cast<std::int16_t>(lastColumn - firstColumn + 1);
  job.GridsJ = static_cast<std::int16_t>(lastRow - firstRow + 1);
  job.X0 = PieceOrigin(frame.x0, firstColumn, frame.dx);
  job.Y0 = PieceOrigin(frame.y0, firstRow, frame.dy);
  job.Dx = frame.dx;
  job.Dy = frame.dy;
  job.Minimum = minimum;
  job.Increment = increment;
  job.NumberOfLines = static_cast<std::int16_t>(count);
  RunSetup setup;
  setup.division = division;
  const RunResult run = RunProcessGrid(dir, job, setup);
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Regular)) << run.output;
  std::vector<std::string> levels;
  for (int r = 1; r <= count; ++r) {
    const std::string file = dir.Read(LevelFileName(job, static_cast<std::int16_t>(r)));
    char first[18];
    LevelFileFirstLine(EvenLevel(minimum, increment, r - 1), first);
    EXPECT_EQ(file.substr(0, 18), std::string(first, 18)) << "level " << r;
    levels.push_back(file.size() > 18 ? file.substr(18) : std::string());
  }
  return levels;
}
