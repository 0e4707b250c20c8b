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

#include <emmintrin.h>

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "numtext/numtext.h"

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

// The run's path: stored values as doubles, every result the one of the
// working precision, every value loaded from a double exactly. A pass first
// works out every crossing it needs, each an independent chain of
// operations that the processor overlaps (in double precision where that
// decides the stored value, see StoredFromDouble), then writes its lines. Texts are
// copied where a coordinate is known: a point's own, which a crossing keeps
// where the edge does not move in that coordinate (t * 0 + A.x is A.x), and
// a crossing of a diagonal met again in the neighbouring triangle (from the
// other end it nearly always gives the same values).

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

// A crossing's stored coordinates.
struct Crossing {
  double x;
  double y;
};


// What a pass writes depends only on which of its five points lie below and
// which above the level, so it is worked out once for each of those states.
// Triangle k is (P_k, P_k+1, M): its cell edge k, then diagonal k + 1 (P_k+1
// to M) from the corner, then diagonal k (M to P_k) from the centre, then its
// points on the level, in the order a triangle lists them. The points of a
// pass's lines are numbered:
//   0..3    the crossing of cell edge k, from P_k;
//   4..7    the crossing of diagonal d from P_d;
//   8..11   the crossing of diagonal d from M;
//   12..16  point k itself (16 is M).
constexpr int kFromCorner = 4;
constexpr int kFromCentre = 8;
constexpr int kOwnPoint = 12;
constexpr int kCrossingSlots = 12;
// With this bit a point is a diagonal's crossing whose other end this pass
// has written before: where the two agree, that text is copied.
constexpr int kSecondEnd = 32;
constexpr int kPointBits = 6;
constexpr std::uint64_t kPointMask = 63;

// The slot of the other end's crossing of the same diagonal.
constexpr int OtherEnd(int slot) { return slot >= kFromCentre ? slot - 4 : slot + 4; }

struct PassPlan {
  std::uint64_t points = 0;     // 6 bits a point, two a line, in order; a line of one point holds it twice
  std::uint16_t crossings = 0;  // bit s: crossing slot s is needed
  std::uint8_t lines = 0;       // 0..4
};

constexpr bool Opposite(unsigned below, unsigned above, int u, int v) {
  return ((((below >> u) & (above >> v)) | ((above >> u) & (below >> v))) & 1) != 0;
}

constexpr PassPlan PlanOf(unsigned below, unsigned above) {
  PassPlan plan;
  int count = 0;
  auto add = [&](int point) {
    if (point < kCrossingSlots) {
      const bool second = point >= kFromCorner && (plan.crossings >> OtherEnd(point) & 1) != 0;
      plan.crossings = static_cast<std::uint16_t>(plan.crossings | (1u << point));
      if (second) point |= kSecondEnd;
    }
    plan.points |= static_cast<std::uint64_t>(point) << (kPointBits * count++);
  };
  for (int k = 0; k < 4; ++k) {
    const int a = k;
    const int b = (k + 1) % 4;
    const int m = 4;
    const unsigned mask = (1u << a) | (1u << b) | (1u << m);
    const unsigned below3 = below & mask;
    const unsigned above3 = above & mask;
    // All on one side, or all on the level (the triangle is flat): nothing.
    if (below3 == mask || above3 == mask || (below3 | above3) == 0) continue;
    const int first = count;
    if (Opposite(below, above, a, b)) add(k);
    if (Opposite(below, above, b, m)) add(kFromCorner + b);
    if (Opposite(below, above, m, a)) add(kFromCentre + a);
    for (const int v : {a, b, m}) {
      if ((mask & ~(below3 | above3)) >> v & 1) add(kOwnPoint + v);
    }
    if (count - first == 1) add(static_cast<int>(plan.points >> (kPointBits * first) & kPointMask));
    ++plan.lines;
  }
  return plan;
}

constexpr int kSideBits = 5;
struct PassPlans {
  PassPlan plan[1 << (2 * kSideBits)];  // [below | above << 5]; a point on both sides cannot occur
  constexpr PassPlans() : plan() {
    for (unsigned below = 0; below < (1u << kSideBits); ++below) {
      for (unsigned above = 0; above < (1u << kSideBits); ++above) {
        if ((below & above) == 0) plan[below | above << kSideBits] = PlanOf(below, above);
      }
    }
  }
};
constexpr PassPlans kPassPlans;

// A pass while its lines are written: the crossings it needs, and where the
// text of each was first written (a diagonal met twice with equal values is
// copied the second time).
struct Pass {
  bool clear;  // ClearOfZero holds for every edge and diagonal
  const Vertex* p;
  const FieldText* const* xText;
  const FieldText* const* yText;
  Crossing crossing[kCrossingSlots];
  const char* written[kCrossingSlots];
};

// The start of the edge each crossing slot is interpolated from.
constexpr std::uint8_t kStartOf[kCrossingSlots] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 4, 4, 4};

// A crossing's text; a coordinate equal to the one of its edge's start has
// that point's text (t * 0 + A.x is A.x).
char* WriteCrossing(char* out, const Pass& pass, int slot) {
  const Crossing& c = pass.crossing[slot];
  const int a = kStartOf[slot];
  const Vertex& start = pass.p[a];
  out = c.x == start.x ? CopyField(out, *pass.xText[a]) : FormatField(out, c.x);
  return c.y == start.y ? CopyField(out, *pass.yText[a]) : FormatField(out, c.y);
}

[[gnu::always_inline]] inline char* WritePoint(char* out, Pass& pass, int point) {
  if (point & kSecondEnd) {
    const int slot = point & ~kSecondEnd;
    const Crossing& here = pass.crossing[slot];
    const Crossing& there = pass.crossing[OtherEnd(slot)];
    if (here.x == there.x && here.y == there.y) {
      std::memcpy(out, pass.written[OtherEnd(slot)], kPointLength);
      return out + kPointLength;
    }
    return WriteCrossing(out, pass, slot);
  }
  if (point >= kOwnPoint) {
    const int v = point - kOwnPoint;
    return CopyField(CopyField(out, *pass.xText[v]), *pass.yText[v]);
  }
  pass.written[point] = out;
  return WriteCrossing(out, pass, point);
}

// Crossings are first worked out in double precision: d = v + p, where the
// edge's differences, t, p = t * (B - A) and v = p + A are each rounded to
// 53 bits, lies within 5.0001 |p| 2^-53 + half a unit u of d's last bit of
// the exact crossing, and the working precision's value w (the same
// operations rounded to 64 bits) within 2^-11 (5 |p| / |d| + 2) u of it.
// With |p| <= 2 |d|, which ClearOfZero of the edge's ends makes sure of,
// the two lie less than 10.51 u apart. Where d also lies at least 16 u from
// the midpoints between 40-bit values (d's 13 bits below its 40 differ from
// half by 16 or more; the binades next to d's have no midpoint that close)
// and d is a binade inside StoredDouble's fast range, w rounds at bit 40 as
// d does: then d gives the stored value, and otherwise the working
// precision does.
constexpr std::uint64_t kTooNearHalf = 16;
[[gnu::always_inline]] inline bool StoredFromDouble(double d, double& stored) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(d);
  const std::uint64_t below = bits & kBitsBelow40;
  const std::uint64_t biased = (bits >> 52) & 0x7FF;
  stored = std::bit_cast<double>(CutAtBit40(bits, UnitAt40(below > kHalfBelow40)));
  return (below - (kHalfBelow40 - kTooNearHalf + 1) > 2 * kTooNearHalf - 2) & (biased - (1023 - 126) <= 126 + 124);
}

// The coordinate of cell edge (a, b)'s crossing that moves from a to b, in
// the working precision, as TriangleLine computes it.
[[gnu::noinline]] double EdgeCoordinateInTheWorkingPrecision(double level, double az, double bz, double a,
                                                            double b) {
  const long double t = (static_cast<long double>(level) - az) / (static_cast<long double>(bz) - az);
  return StoredDouble(t * (static_cast<long double>(b) - a) + a);
}

// A moving coordinate's crossing, from a to b; clear: ClearOfZero(a, b).
[[gnu::always_inline]] inline double MovingCoordinate(double level, double az, double bz, double t, double a,
                                                      double b, bool clear) {
  double stored;
  if (clear && StoredFromDouble(t * (b - a) + a, stored)) [[likely]] return stored;
  return EdgeCoordinateInTheWorkingPrecision(level, az, bz, a, b);
}

// The crossing of cell edge k where the plan needs it. A cell's edges mostly
// keep one coordinate (a row's y, a column's x), which is then the start's
// own (t * 0 + A.x is A.x); each edge has its own branches, which follow the
// grid's shape.
template <int k>
[[gnu::always_inline]] inline void EdgeCrossing(Pass& pass, unsigned crossings, double level) {
  if ((crossings >> k & 1) == 0) return;
  const Vertex& a = pass.p[k];
  const Vertex& b = pass.p[(k + 1) % 4];
  const double t = (level - a.z) / (b.z - a.z);
  Crossing& c = pass.crossing[k];
  c.x = b.x == a.x ? a.x : MovingCoordinate(level, a.z, b.z, t, a.x, b.x, pass.clear);
  c.y = b.y == a.y ? a.y : MovingCoordinate(level, a.z, b.z, t, a.y, b.y, pass.clear);
}

// Whether the stored value of a diagonal's crossing from the centre is
// that of the crossing v from the corner, given hi, v rounded to 53 bits,
// for the coordinate that moves by delta along the diagonal. Both ends come
// from the same differences delta and dz; with u a unit of hi's last bit
// (|hi| in [2^e, 2^(e+1)), u = 2^(e - 52)), each of the four roundings in
// the working precision on either side is within 2^-64 relative, and the
// differences' own roundings part the ends' exact values by at most 2^-63
// |delta|, so the ends lie within 2^-64 (5.001 |delta| + 2.001 |v|) of each
// other: below 1.26 u when |delta| <= 512 |v|. Where v also lies at least
// 1.5 u from every multiple of 2^12 u (the 40-bit values and the midpoints
// between them, the binade's ends among them: hi's 12 lowest bits from 2
// to 4094), and the rounding at bit 40 is all that storing does, both
// ends store the same value. near: |delta| <= 512 |v| may not hold (it
// does where ClearOfZero holds for the diagonal's ends).
[[gnu::always_inline]] inline bool DecidesTheOtherEnd(std::uint64_t hi, bool near) {
  return ((hi & 0xFFF) - 2 <= 4092) & !near;
}

// Both crossings of the diagonal from corner to m in the working precision,
// from the corner and from m, exactly as TriangleLine computes them. The
// operations from m are those from the corner with every sign turned (L -
// M.z over P.z - M.z is minus (L - M.z) over M.z - P.z, and so on), and
// rounding is symmetric in sign, so the differences are taken once. The
// crossing from m is only worked out where the one from the corner does not
// decide it.
[[gnu::noinline]] void DiagonalEndsInTheWorkingPrecision(const Vertex& corner, const Vertex& m, double level,
                                                         bool near, Crossing (&ends)[2]) {
  const long double dz = static_cast<long double>(m.z) - corner.z;
  const long double dx = static_cast<long double>(m.x) - corner.x;
  const long double dy = static_cast<long double>(m.y) - corner.y;
  const long double t = (static_cast<long double>(level) - corner.z) / dz;
  std::uint64_t xBits;
  std::uint64_t yBits;
  ends[0] = {StoredDouble(t * dx + corner.x, xBits), StoredDouble(t * dy + corner.y, yBits)};
  const bool decidedByX = DecidesTheOtherEnd(xBits, near);
  const bool decidedByY = DecidesTheOtherEnd(yBits, near);
  if (decidedByX & decidedByY) {
    ends[1] = ends[0];
    return;
  }
  const long double u = (static_cast<long double>(level) - m.z) / dz;  // minus the t from m: differences -dx, -dy
  ends[1] = {StoredDouble(u * dx + m.x), StoredDouble(u * dy + m.y)};
}

// Both crossings of the diagonal; clear: ClearOfZero of its ends in x and
// in y. Then, where the crossing from the corner is known from double
// precision (StoredFromDouble: its working-precision value lies within
// 10.51 units of d's last bit from d), the crossing from M lies within 1.26
// more units of it, in units of its own binade, at most twice d's
// (DecidesTheOtherEnd), and 16 units from every midpoint leave both ends
// with d's stored value.
[[gnu::always_inline]] inline void DiagonalEnds(const Vertex& corner, const Vertex& m, double level, bool clear,
                                                Crossing (&ends)[2]) {
  const double t = (level - corner.z) / (m.z - corner.z);
  Crossing c;
  const bool knownX = StoredFromDouble(t * (m.x - corner.x) + corner.x, c.x);
  const bool knownY = StoredFromDouble(t * (m.y - corner.y) + corner.y, c.y);
  const bool known = knownX & knownY;
  if (known & clear) [[likely]] {
    ends[0] = c;
    ends[1] = c;
    return;
  }
  DiagonalEndsInTheWorkingPrecision(corner, m, level, !clear, ends);
}

// Both crossings of diagonal d into the pass.
[[gnu::always_inline]] inline void DiagonalCrossings(Pass& pass, int d, double level) {
  Crossing ends[2];
  DiagonalEnds(pass.p[d], pass.p[4], level, pass.clear, ends);
  pass.crossing[kFromCorner + d] = ends[0];
  pass.crossing[kFromCentre + d] = ends[1];
}

// Which of the five points lie below the level (bits 0..4) and which above
// (bits 5..9); the corners two at a time.
[[gnu::always_inline]] inline unsigned SidesOf(const Vertex* p, double level) {
  const __m128d l = _mm_set1_pd(level);
  const __m128d z12 = _mm_loadh_pd(_mm_load_sd(&p[0].z), &p[1].z);
  const __m128d z34 = _mm_loadh_pd(_mm_load_sd(&p[2].z), &p[3].z);
  const unsigned below = static_cast<unsigned>(_mm_movemask_pd(_mm_cmplt_pd(z12, l)) |
                                               _mm_movemask_pd(_mm_cmplt_pd(z34, l)) << 2) |
                         static_cast<unsigned>(p[4].z < level) << 4;
  const unsigned above = static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(z12, l)) |
                                               _mm_movemask_pd(_mm_cmpgt_pd(z34, l)) << 2) |
                         static_cast<unsigned>(p[4].z > level) << 4;
  return below | above << kSideBits;
}

// The four triangles of one pass into out (which must hold 4 * 70 bytes plus
// the scratch of the last one); returns the new end.
char* AppendPass(char* out, const PreparedCell& cell, int mirrored, const double& level) {
  Pass pass;  // crossings are filled where needed only
  pass.clear = cell.clearOfZero;
  pass.p = cell.pass[mirrored];
  pass.xText = cell.xText[mirrored];
  pass.yText = cell.yText;
  const Vertex* const p = pass.p;
  const PassPlan plan = kPassPlans.plan[SidesOf(p, level)];
  EdgeCrossing<0>(pass, plan.crossings, level);
  EdgeCrossing<1>(pass, plan.crossings, level);
  EdgeCrossing<2>(pass, plan.crossings, level);
  EdgeCrossing<3>(pass, plan.crossings, level);
  // A crossed diagonal is met from both ends (in both its triangles).
  for (unsigned left = plan.crossings >> kFromCorner & 15; left != 0; left &= left - 1) {
    DiagonalCrossings(pass, __builtin_ctz(left), level);
  }
  std::uint64_t points = plan.points;
  for (int line = 0; line < plan.lines; ++line, points >>= 2 * kPointBits) {
    out = WritePoint(out, pass, static_cast<int>(points & kPointMask));
    out = WritePoint(out, pass, static_cast<int>(points >> kPointBits & kPointMask));
    *out++ = '\r';
    *out++ = '\n';
  }
  return out;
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

double EdgeCrossingCoordinate(double level, double az, double bz, double a, double b) {
  if (b == a) return a;
  return MovingCoordinate(level, az, bz, (level - az) / (bz - az), a, b, ClearOfZero(a, b));
}

void DiagonalCrossingCoordinates(double level, const Vertex& corner, const Vertex& m, double (&x)[2],
                                 double (&y)[2]) {
  Crossing ends[2];
  DiagonalEnds(corner, m, level, ClearOfZero(corner.x, m.x) && ClearOfZero(corner.y, m.y), ends);
  x[0] = ends[0].x;
  x[1] = ends[1].x;
  y[0] = ends[0].y;
  y[1] = ends[1].y;
}

FieldText FieldTextOf(double stored) {
  char text[kLineScratch];
  FieldText field;
  FormatDoubleTo(text, stored, kFieldWidth);
  std::memcpy(field.text, text, kFieldWidth);
  return field;
}

bool ClearOfZero(double a, double b) {
  const double shorter = std::fabs(a) < std::fabs(b) ? std::fabs(a) : std::fabs(b);
  return (a < 0) == (b < 0) && std::fabs(b - a) <= 1.99 * shorter;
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
  cell.clearOfZero = true;
  for (int k = 0; k < 4; ++k) {
    for (const int end : {(k + 1) % 4, 4}) {  // the cell edge from P_k and the diagonal
      cell.clearOfZero &= ClearOfZero(cell.pass[0][k].x, cell.pass[0][end].x);
      cell.clearOfZero &= ClearOfZero(cell.pass[0][k].y, cell.pass[0][end].y);
    }
  }
  return cell;
}

double CentreValueInTheWorkingPrecision(double a, double b, double c, double d) {
  const long double sum = ((static_cast<long double>(a) + b) + c) + d;
  return StoredDouble(sum * 0.25);
}

char* AppendCellSegments(const PreparedCell& cell, const double& level, bool mirror, char* out) {
  char* end = AppendPass(out, cell, 0, level);
  if (mirror) end = AppendPass(end, cell, 1, level);
  return end;
}

void PreparedCellSegments(const PreparedCell& cell, const double& level, bool mirror, TextWriter& file) {
  // Built in the file's buffer where it has the room, else here and then
  // written.
  if (char* const room = file.Room(kCellText); room != nullptr) {
    file.Appended(AppendCellSegments(cell, level, mirror, room));
    return;
  }
  char lines[kCellText];
  char* const end = AppendCellSegments(cell, level, mirror, lines);
  if (end != lines) file.Write(std::string_view(lines, static_cast<std::size_t>(end - lines)));
}
