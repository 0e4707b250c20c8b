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

constexpr int kFieldWidth = 16;
constexpr std::size_t kPointLength = 2 * (kFieldWidth + 1);  // "X Y " = 34

Vertex ToVertex(const GridPoint& p) { return {FromReal6(p.x), FromReal6(p.y), FromReal6(p.z)}; }

long double Mean(long double a, long double b, long double c, long double d) {
  return (((a + b) + c) + d) * 0.25L;
}

char* WritePoint(char* out, long double x, long double y) {
  out += FormatRealTo(out, x, kFieldWidth);
  *out++ = ' ';
  out += FormatRealTo(out, y, kFieldWidth);
  *out++ = ' ';
  return out;
}

// Appends triangle (a, b, c)'s line to out; returns the new end.
char* AppendTriangle(char* out, const Vertex& a, const Vertex& b, const Vertex& c, long double level) {
  return out + TriangleLine(a, b, c, level, out);
}

// The four triangles of one pass into out (which must hold 4 * 70 bytes plus
// the scratch of the last one); returns the new end.
char* AppendPass(char* out, const Vertex (&p)[5], long double level) {
  const Vertex& m = p[4];
  out = AppendTriangle(out, p[0], p[1], m, level);
  out = AppendTriangle(out, p[1], p[2], m, level);
  out = AppendTriangle(out, p[2], p[3], m, level);
  return AppendTriangle(out, p[3], p[0], m, level);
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

std::size_t TriangleLine(const Vertex& v1, const Vertex& v2, const Vertex& v3, long double level,
                         char* line) {
  if (v1.z == v2.z && v2.z == v3.z) return 0;
  char* out = line;
  int n = 0;
  const Vertex* const edges[3][2] = {{&v1, &v2}, {&v2, &v3}, {&v3, &v1}};
  for (const auto& edge : edges) {
    const Vertex& a = *edge[0];
    const Vertex& b = *edge[1];
    if ((level - a.z) * (level - b.z) < 0) {
      const long double t = (level - a.z) / (b.z - a.z);
      const long double x = Stored(t * (b.x - a.x) + a.x);
      const long double y = Stored(t * (b.y - a.y) + a.y);
      assert(n < 2);
      out = WritePoint(out, x, y);
      ++n;
    }
  }
  for (const Vertex* v : {&v1, &v2, &v3}) {
    if (v->z == level) {
      assert(n < 2);
      out = WritePoint(out, v->x, v->y);
      ++n;
    }
  }
  if (n == 0) return 0;
  if (n == 1) {
    std::memcpy(out, out - kPointLength, kPointLength);
    out += kPointLength;
  }
  *out++ = '\r';
  *out++ = '\n';
  return static_cast<std::size_t>(out - line);
}

void TriangleSegment(GridPoint v1, GridPoint v2, GridPoint v3, Real6 level, TextWriter& file) {
  char line[kLineScratch];
  const std::size_t length = TriangleLine(ToVertex(v1), ToVertex(v2), ToVertex(v3), FromReal6(level), line);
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

PreparedCell PrepareCell(GridPoint p1, GridPoint p2, GridPoint p3, GridPoint p4, bool mirror) {
  const GridPoint m = CentrePoint(p1, p2, p3, p4);
  const Vertex corners[4] = {ToVertex(p1), ToVertex(p2), ToVertex(p3), ToVertex(p4)};
  long double mirroredX[5] = {};
  if (mirror) {
    const GridPoint* const points[5] = {&p1, &p2, &p3, &p4, &m};
    for (int k = 0; k < 5; ++k) mirroredX[k] = FromReal6(MirroredX(points[k]->x));
  }
  return PrepareCell(corners, FromReal6(m.x), FromReal6(m.y), mirroredX, mirror);
}

PreparedCell PrepareCell(const Vertex (&corners)[4], long double centreX, long double centreY,
                         const long double (&mirroredX)[5], bool mirror) {
  PreparedCell cell;
  for (int k = 0; k < 4; ++k) cell.pass[0][k] = corners[k];
  cell.pass[0][4] = {centreX, centreY, Stored(Mean(corners[0].z, corners[1].z, corners[2].z, corners[3].z))};
  if (mirror) {
    for (int k = 0; k < 5; ++k) {
      cell.pass[1][k] = cell.pass[0][k];
      cell.pass[1][k].x = mirroredX[k];
    }
  }
  cell.zMin = cell.zMax = static_cast<double>(corners[0].z);
  for (int k = 1; k < 4; ++k) {
    const double z = static_cast<double>(corners[k].z);
    if (z < cell.zMin) cell.zMin = z;
    if (z > cell.zMax) cell.zMax = z;
  }
  return cell;
}

void PreparedCellSegments(const PreparedCell& cell, long double level, bool mirror, TextWriter& file) {
  // Eight lines at most, and the last one's formatting scratch.
  char lines[8 * kSegmentLineLength + kLineScratch];
  char* end = AppendPass(lines, cell.pass[0], level);
  if (mirror) end = AppendPass(end, cell.pass[1], level);
  if (end != lines) file.Write(std::string_view(lines, static_cast<std::size_t>(end - lines)));
}
