// Cell contouring: the pieces shared by the plain CellSegments and
// TriangleSegment and the contour run's fast path, which holds its stored
// values as doubles.
#pragma once

#include <cstddef>

#include "contour/contour.h"

// One surface point, each field a stored value; a double holds every one
// exactly and takes it into the working precision cheaply.
struct Vertex {
  double x;
  double y;
  double z;
};

// A segment line: four 16-wide fields each followed by a blank, then CR LF.
inline constexpr std::size_t kSegmentLineLength = 4 * (16 + 1) + 2;  // 70
// Scratch a triangle's line is built in: formatting may touch up to 26 bytes
// from the start of the last field (offset 51).
inline constexpr std::size_t kLineScratch = 128;

// The mean of four stored values, summed in this order ((a + b) + c) + d,
// times 1/4, stored.
Real6 CentreOf(Real6 a, Real6 b, Real6 c, Real6 d);
// The cell's centre: every field the CentreOf the corners' in corner order.
GridPoint CentrePoint(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4);
// -x as stored; a zero stays a zero without sign.
Real6 MirroredX(Real6 x);

// The text of one field of a segment line: FormatRealTo at width 16, which
// is always 16 characters long.
inline constexpr int kFieldWidth = 16;
struct FieldText {
  char text[kFieldWidth];
};
FieldText FieldTextOf(double stored);

// A cell ready for any number of levels: both passes' five points (P1..P4,
// M), the texts of their coordinates, and the range of the corner values.
struct PreparedCell {
  Vertex pass[2][5];  // [0] as given, [1] mirrored (filled only with the mirror flag)
  const FieldText* xText[2][5];
  const FieldText* yText[5];  // of both passes
  double zMin;
  double zMax;
};

// Completes a cell once the corners pass[0][0..3] (P1..P4), the centre's x
// and y in pass[0][4] as CentrePoint stores them, the texts, and with the
// mirror flag every pass[1][k].x (the stored -x of each point) are in place:
// the centre's z, the rest of the mirror pass and the range.
void CompleteCell(PreparedCell& cell, bool mirror);

// The cell of four grid points, its texts kept in texts.
struct CellTexts {
  FieldText x[2][5];
  FieldText y[5];
};
PreparedCell PrepareCell(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4, bool mirror, CellTexts& texts);

// False when level lies strictly outside [zMin, zMax]: then no triangle of the
// cell (centre included, it lies between the corners) reaches the level and
// PreparedCellSegments would write nothing.
inline bool LevelWithinCell(const PreparedCell& cell, double level) {
  return level >= cell.zMin && level <= cell.zMax;
}

// Appends the cell's segment lines at level (a stored value) to file exactly
// as CellSegments does with the same corners; a failed write is left pending.
void PreparedCellSegments(const PreparedCell& cell, double level, bool mirror, TextWriter& file);
