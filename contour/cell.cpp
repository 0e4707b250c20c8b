// Cell and triangle contouring.
//
//   y
//   ^   P4 (I-1, J) ----------- P3 (I, J)
//   |      |  \             /  |
//   |      |     \   3   /     |
//   |      |  4     M        2 |        M = centre: every field the mean
//   |      |     /   1   \     |            ((P1 + P2) + P3) + P4, times 1/4
//   |      |  /             \  |
//   |   P1 (I-1, J-1) ------- P2 (I, J-1)
//   +------------------------------> x
//
// Triangles, in this order: 1 (P1, P2, M), 2 (P2, P3, M), 3 (P3, P4, M),
// 4 (P4, P1, M): a cell edge in corner order, then the centre. With the mirror
// flag the same four follow with every x negated (a zero stays +0).
//
// In a triangle (V1, V2, V3) the edges are taken as (V1, V2), (V2, V3),
// (V3, V1), each interpolated from its first vertex A:
//   crossed when (L - A.z) * (L - B.z) < 0, strictly;
//   t = (L - A.z) / (B.z - A.z), X = t * (B.x - A.x) + A.x, Y likewise.
// Values on the level: an edge end equal to L makes the product 0, so that
// edge is not crossed; instead the vertex pass that follows the edges takes
// every vertex whose z equals L. A triangle with three equal z (flat) gives
// nothing, on the level or not. So a triangle gives 0 points or 2 (crossings
// first, then vertices); 1 point (a vertex touching the level) is written
// twice. Every coordinate is stored as a Real6 before it is written.
#include "contour/cell.h"

#include <cassert>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kPointLength = 2 * (kFieldWidth + 1);  // "X Y " = 34

// The plain path, in the working precision throughout.
struct Point {
  long double x;
  long double y;
  long double z;
};

Point ToPoint(const GridPoint& p) { return {FromReal6(p.x), FromReal6(p.y), FromReal6(p.z)}; }

long double Stored(long double x) { return FromReal6(ToReal6(x)); }

long double Mean(long double a, long double b, long double c, long double d) {
  return (((a + b) + c) + d) * 0.25L;
}

// Ends a line of n points (0 to 2) that began at line and runs to out: a
// single point is written twice. Returns the line's end, line itself when
// there is no segment.
char* EndLine(char* line, char* out, int n) {
  if (n == 0) return line;
  if (n == 1) {
    std::memcpy(out, out - kPointLength, kPointLength);
    out += kPointLength;
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

char* WritePoint(char* out, long double x, long double y) {
  out += FormatRealTo(out, x, kFieldWidth);
  *out++ = ' ';
  out += FormatRealTo(out, y, kFieldWidth);
  *out++ = ' ';
  return out;
}

// Triangle (v1, v2, v3)'s line into line (kLineScratch bytes); returns its
// length, 0 or 70.
std::size_t TriangleLine(const Point& v1, const Point& v2, const Point& v3, long double level, char* line) {
  if (v1.z == v2.z && v2.z == v3.z) return 0;
  char* out = line;
  int n = 0;
  const Point* const edges[3][2] = {{&v1, &v2}, {&v2, &v3}, {&v3, &v1}};
  for (const auto& edge : edges) {
    const Point& a = *edge[0];
    const Point& b = *edge[1];
    if ((level - a.z) * (level - b.z) < 0) {
      const long double t = (level - a.z) / (b.z - a.z);
      assert(n < 2);
      out = WritePoint(out, Stored(t * (b.x - a.x) + a.x), Stored(t * (b.y - a.y) + a.y));
      ++n;
    }
  }
  for (const Point* v : {&v1, &v2, &v3}) {
    if (v->z == level) {
      assert(n < 2);
      out = WritePoint(out, v->x, v->y);
      ++n;
    }
  }
  return static_cast<std::size_t>(EndLine(line, out, n) - line);
}

// The run's path: stored values as doubles, the arithmetic in the working
// precision all the same, every value loaded from a double exactly. Texts
// are copied where a coordinate is known: a point's own, one that an edge
// keeps (t * 0 + A.x is A.x), and a crossing of a diagonal written by the
// neighbouring triangle (from the other end, it nearly always stores the
// same values).

char* CopyField(char* out, const FieldText& field) {
  std::memcpy(out, field.text, kFieldWidth);
  out[kFieldWidth] = ' ';
  return out + kFieldWidth + 1;
}

char* FormatField(char* out, double stored) {
  out += FormatDoubleTo(out, stored, kFieldWidth);
  *out++ = ' ';
  return out;
}


// Triangle k of a pass is (P_k, P_k+1, M); diagonal k joins P_k and M. Its
// crossing is found in triangle k - 1 from P_k, in triangle k from M.
struct DiagonalPoint {
  double x;
  double y;
  const char* text;  // its "X Y " in the lines written, or null
};

// One pass of a cell at one level while its lines are written. Which points
// lie below and above the level is worked out once for the pass.
struct Pass {
  const Vertex* p;
  const FieldText* const* xText;
  const FieldText* const* yText;
  const double* level;  // loaded by the FPU from where it has long been
  unsigned below;       // bit k: point k lies below the level
  unsigned above;       // bit k: above it
  DiagonalPoint diagonals[4];
};

// (L - A.z) * (L - B.z) < 0 exactly when L lies strictly between them: the
// differences of stored values keep their signs when rounded and their
// product can neither overflow nor underflow in the working precision.
bool Crossed(const Pass& pass, int u, int v) {
  return ((((pass.below >> u) & (pass.above >> v)) | ((pass.above >> u) & (pass.below >> v))) & 1) != 0;
}

// The crossing of edge (from, to) of the pass, interpolated from point from;
// diagonal is the edge's diagonal or -1 for a cell edge.
char* AppendCrossing(char* out, Pass& pass, int from, int to, int diagonal) {
  const Vertex& a = pass.p[from];
  const Vertex& b = pass.p[to];
  const long double t = (static_cast<long double>(*pass.level) - a.z) / (static_cast<long double>(b.z) - a.z);
  const bool sameX = b.x == a.x;
  const bool sameY = b.y == a.y;
  const double x = sameX ? a.x : StoredDouble(t * (static_cast<long double>(b.x) - a.x) + a.x);
  const double y = sameY ? a.y : StoredDouble(t * (static_cast<long double>(b.y) - a.y) + a.y);
  if (diagonal >= 0) {
    DiagonalPoint& seen = pass.diagonals[diagonal];
    if (seen.text != nullptr && seen.x == x && seen.y == y) {
      std::memcpy(out, seen.text, kPointLength);
      return out + kPointLength;
    }
    seen = {x, y, out};
  }
  out = sameX ? CopyField(out, *pass.xText[from]) : FormatField(out, x);
  return sameY ? CopyField(out, *pass.yText[from]) : FormatField(out, y);
}

// Triangle k's line, as TriangleLine writes it, appended to out; returns the
// new end. Three points on one side of the level, or all three on it (then
// the triangle is flat), give nothing.
template <int k>
char* AppendTriangle(char* out, Pass& pass) {
  constexpr int a = k;
  constexpr int b = (k + 1) % 4;
  constexpr int m = 4;
  constexpr unsigned kPoints = (1u << a) | (1u << b) | (1u << m);
  const unsigned below = pass.below & kPoints;
  const unsigned above = pass.above & kPoints;
  if (below == kPoints || above == kPoints || (below | above) == 0) return out;
  char* const line = out;
  int n = 0;
  if (Crossed(pass, a, b)) out = AppendCrossing(out, pass, a, b, -1), ++n;
  if (Crossed(pass, b, m)) out = AppendCrossing(out, pass, b, m, b), ++n;
  if (Crossed(pass, m, a)) out = AppendCrossing(out, pass, m, a, a), ++n;
  if (const unsigned on = kPoints & ~(below | above); on != 0) {
    for (const int v : {a, b, m}) {
      if ((on >> v) & 1) {
        out = CopyField(CopyField(out, *pass.xText[v]), *pass.yText[v]);
        ++n;
      }
    }
  }
  assert(n <= 2);
  return EndLine(line, out, n);
}

// The four triangles of one pass into out (which must hold 4 * 70 bytes plus
// the scratch of the last one); returns the new end.
char* AppendPass(char* out, const PreparedCell& cell, int mirrored, const double& level) {
  Pass pass{cell.pass[mirrored], cell.xText[mirrored], cell.yText, &level, 0, 0, {}};
  for (int k = 0; k < 5; ++k) {
    pass.below |= static_cast<unsigned>(pass.p[k].z < level) << k;
    pass.above |= static_cast<unsigned>(pass.p[k].z > level) << k;
  }
  out = AppendTriangle<0>(out, pass);
  out = AppendTriangle<1>(out, pass);
  out = AppendTriangle<2>(out, pass);
  return AppendTriangle<3>(out, pass);
}

}  // namespace

Real6 CentreOf(Real6 a, Real6 b, Real6 c, Real6 d) {
  return ToReal6(Mean(FromReal6(a), FromReal6(b), FromReal6(c), FromReal6(d)));
}

GridPoint CentrePoint(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4) {
  return {CentreOf(p1.x, p2.x, p3.x, p4.x), CentreOf(p1.y, p2.y, p3.y, p4.y),
          CentreOf(p1.z, p2.z, p3.z, p4.z)};
}

Real6 MirroredX(Real6 x) { return ToReal6(-FromReal6(x)); }

void TriangleSegment(GridPoint v1, GridPoint v2, GridPoint v3, Real6 level, TextWriter& file) {
  char line[kLineScratch];
  const std::size_t length = TriangleLine(ToPoint(v1), ToPoint(v2), ToPoint(v3), FromReal6(level), line);
  if (length != 0) file.Write(std::string_view(line, length));
}

void CellSegments(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4, Real6 level, TextWriter& file,
                  bool mirror) {
  GridPoint m = CentrePoint(p1, p2, p3, p4);
  TriangleSegment(p1, p2, m, level, file);
  TriangleSegment(p2, p3, m, level, file);
  TriangleSegment(p3, p4, m, level, file);
  TriangleSegment(p4, p1, m, level, file);
  if (!mirror) return;
  for (GridPoint* p : {&p1, &p2, &p3, &p4, &m}) p->x = MirroredX(p->x);
  TriangleSegment(p1, p2, m, level, file);
  TriangleSegment(p2, p3, m, level, file);
  TriangleSegment(p3, p4, m, level, file);
  TriangleSegment(p4, p1, m, level, file);
}

FieldText FieldTextOf(double stored) {
  char text[kLineScratch];
  FieldText field;
  FormatDoubleTo(text, stored, kFieldWidth);
  std::memcpy(field.text, text, kFieldWidth);
  return field;
}

PreparedCell PrepareCell(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4, bool mirror, CellTexts& texts) {
  const GridPoint m = CentrePoint(p1, p2, p3, p4);
  const GridPoint* const points[5] = {&p1, &p2, &p3, &p4, &m};
  PreparedCell cell;
  for (int k = 0; k < 5; ++k) {
    cell.pass[0][k] = {Real6ToDouble(points[k]->x), Real6ToDouble(points[k]->y), Real6ToDouble(points[k]->z)};
    texts.x[0][k] = FieldTextOf(cell.pass[0][k].x);
    texts.y[k] = FieldTextOf(cell.pass[0][k].y);
    cell.xText[0][k] = &texts.x[0][k];
    cell.yText[k] = &texts.y[k];
    if (mirror) {
      cell.pass[1][k].x = Real6ToDouble(MirroredX(points[k]->x));
      texts.x[1][k] = FieldTextOf(cell.pass[1][k].x);
      cell.xText[1][k] = &texts.x[1][k];
    }
  }
  CompleteCell(cell, mirror);
  return cell;
}

double CentreValueInTheWorkingPrecision(double a, double b, double c, double d) {
  const long double sum = ((static_cast<long double>(a) + b) + c) + d;
  return StoredDouble(sum * 0.25);
}

void PreparedCellSegments(const PreparedCell& cell, const double& level, bool mirror, TextWriter& file) {
  // Eight lines at most, and the last one's formatting scratch.
  char lines[8 * kSegmentLineLength + kLineScratch];
  char* end = AppendPass(lines, cell, 0, level);
  if (mirror) end = AppendPass(end, cell, 1, level);
  if (end != lines) file.Write(std::string_view(lines, static_cast<std::size_t>(end - lines)));
}
