// Cell contouring in the working precision: the pieces shared by the plain
// CellSegments/TriangleSegment and the contour run's fast path.
#pragma once

#include <cstddef>

#include "contour/contour.h"

// One surface point in the working precision, each field exactly the value of
// a stored Real6.
struct Vertex {
  long double x;
  long double y;
  long double z;
};

// A segment line: four 16-wide fields each followed by a blank, then CR LF.
inline constexpr std::size_t kSegmentLineLength = 4 * (16 + 1) + 2;  // 70
// Scratch a triangle's line is built in: FormatRealTo may touch up to 26 bytes
// from the start of the last field (offset 51).
inline constexpr std::size_t kLineScratch = 128;

// The value x takes once stored as a Real6.
inline long double Stored(long double x) { return FromReal6(ToReal6(x)); }

// The mean of four stored values, summed in this order ((a + b) + c) + d,
// times 1/4, stored.
Real6 CentreOf(Real6 a, Real6 b, Real6 c, Real6 d);
// The cell's centre: every field the CentreOf the corners' in corner order.
GridPoint CentrePoint(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4);
// -x as stored; a zero stays a zero without sign.
Real6 MirroredX(Real6 x);

// Builds the segment line of triangle (v1, v2, v3) at level into line, which
// must hold kLineScratch bytes. Returns its length: 0 (no segment) or 70.
std::size_t TriangleLine(const Vertex& v1, const Vertex& v2, const Vertex& v3, long double level, char* line);

// A cell ready for any number of levels: both passes' five points (P1..P4, M)
// in the working precision and the range of the corner values. The range is
// held in doubles, which hold every Real6 value exactly: the comparisons with
// the levels are exact and cheaper than in the working precision.
struct PreparedCell {
  Vertex pass[2][5];  // [0] as given, [1] mirrored (filled only with the mirror flag)
  double zMin;
  double zMax;
};

PreparedCell PrepareCell(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4, bool mirror);

// The same from values already in the working precision, for a caller that
// keeps them from cell to cell: corners P1..P4 (each field exactly a stored
// value), the centre's x and y as CentrePoint stores them, and mirroredX, the
// stored -x of P1..P4 and M (read only with the mirror flag). The centre's z
// is computed here.
PreparedCell PrepareCell(const Vertex (&corners)[4], long double centreX, long double centreY,
                         const long double (&mirroredX)[5], bool mirror);

// False when level lies strictly outside [zMin, zMax]: then no triangle of the
// cell (centre included, it lies between the corners) reaches the level and
// PreparedCellSegments would write nothing. Requires level to be a stored
// value (exact as a double).
inline bool LevelWithinCell(const PreparedCell& cell, double level) {
  return level >= cell.zMin && level <= cell.zMax;
}

// Appends the cell's segment lines at level to file exactly as CellSegments
// does with the same corners; a failed write is left pending.
void PreparedCellSegments(const PreparedCell& cell, long double level, bool mirror, TextWriter& file);
