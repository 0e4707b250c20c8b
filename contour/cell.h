// Cell contouring: the pieces shared by the plain CellSegments and
// TriangleSegment and the contour run's fast path, which holds its stored
// values as doubles.
#pragma once

#include <cstddef>

#include "contour/contour.h"
#include "real6/stored_double.h"
#include "textfiles/textfiles.h"

// One surface point: x, y, z as stored.
struct GridPoint {
  Real6 x;
  Real6 y;
  Real6 z;
};

// The plain cell contouring, one triangle after another: the reference the
// run's fast path below is held to. Appends the segment lines of one cell
// and one level to file; a failed write is left pending.
void CellSegments(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4, Real6 level,
                  TextWriter& file, bool mirror);
void TriangleSegment(GridPoint v1, GridPoint v2, GridPoint v3, Real6 level, TextWriter& file);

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

// The width of every number in a level file, its first line's and each
// field of a segment line.
inline constexpr int kFieldWidth = 16;
// The text of one field of a segment line: FormatRealTo at kFieldWidth,
// which is always that many characters long.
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
  bool clearOfZero;  // ClearOfZero of the ends of every cell edge and diagonal, in x and in y
};

// Whether every crossing between the stored a and b lies well away from
// zero against b - a: a and b have one sign and |b - a| <= 1.99 min(|a|,
// |b|), so that |b - a| < 2 |v| for every v the working precision or double
// precision finds between them. Where it holds for a cell's edges and
// diagonals, double precision mostly decides a crossing's stored value, and
// the crossing from the corner that from the centre.
bool ClearOfZero(double a, double b);

// a + b rounded to a double, and whether that was exact: Knuth's two-sum,
// whose error term of the rounded sum is itself a double.
inline bool ExactSum(double a, double b, double& sum) {
  sum = a + b;
  const double bPart = sum - a;
  const double aPart = sum - bPart;
  return (a - aPart) + (b - bPart) == 0;
}

// CentreOf of four stored values: ((a + b) + c) + d in the working
// precision, times 1/4 (exact), stored.
double CentreValueInTheWorkingPrecision(double a, double b, double c, double d);

// The same. Where every sum is exact in a double it is exact in the working
// precision too, and the FPU is not needed: it would have to load the values
// through memory just after they were stored there, which stalls.
[[gnu::always_inline]] inline double CentreValue(double a, double b, double c, double d) {
  double ab;
  double abc;
  double abcd;
  // All three sums, one test: no branch between them.
  const bool exactAb = ExactSum(a, b, ab);
  const bool exactAbc = ExactSum(ab, c, abc);
  const bool exactAbcd = ExactSum(abc, d, abcd);
  if (exactAb & exactAbc & exactAbcd) return StoredDouble(abcd * 0.25);
  return CentreValueInTheWorkingPrecision(a, b, c, d);
}

// Completes a cell once the corners pass[0][0..3] (P1..P4), the centre's x
// and y in pass[0][4] as CentrePoint stores them, the texts, and with the
// mirror flag every pass[1][k].x (the stored -x of each point) are in place:
// the centre's z, the rest of the mirror pass and the range. Inline, so that
// the values stay in registers on their way from the caller.
// CompleteCellPasses does all but the range, which the run finds otherwise.
[[gnu::always_inline]] inline void CompleteCellPasses(PreparedCell& cell, bool mirror) {
  Vertex* const p = cell.pass[0];
  p[4].z = CentreValue(p[0].z, p[1].z, p[2].z, p[3].z);
  if (mirror) {
    for (int k = 0; k < 5; ++k) {
      cell.pass[1][k].y = p[k].y;
      cell.pass[1][k].z = p[k].z;
    }
  }
}
[[gnu::always_inline]] inline void CompleteCell(PreparedCell& cell, bool mirror) {
  CompleteCellPasses(cell, mirror);
  const Vertex* const p = cell.pass[0];
  double low = p[0].z;
  double high = p[0].z;
  for (int k = 1; k < 4; ++k) {
    low = p[k].z < low ? p[k].z : low;
    high = p[k].z > high ? p[k].z : high;
  }
  cell.zMin = low;
  cell.zMax = high;
}

// A cell pass's crossings, for the tests that hold them against the working
// precision: of the edge from a to b (z values az, bz; a and b the
// coordinate's), the stored coordinate TriangleLine writes when it
// interpolates from a; and of the diagonal from corner to the centre m, the
// crossing from the corner (x[0], y[0]) and from m (x[1], y[1]).
double EdgeCrossingCoordinate(double level, double az, double bz, double a, double b);
void DiagonalCrossingCoordinates(double level, const Vertex& corner, const Vertex& m, double (&x)[2],
                                 double (&y)[2]);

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
void PreparedCellSegments(const PreparedCell& cell, const double& level, bool mirror, TextWriter& file);
// The same lines at out, which has kCellText bytes of room; returns their end.
// The most a cell's lines at one level take, eight lines and the last one's
// formatting scratch:
inline constexpr std::size_t kCellText = 8 * kSegmentLineLength + kLineScratch;
char* AppendCellSegments(const PreparedCell& cell, const double& level, bool mirror, char* out);
