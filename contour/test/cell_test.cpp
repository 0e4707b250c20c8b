// Cell and triangle contouring: exact segment lines for small visible cells,
// and the run's prepared, level-skipping path against the plain one.
#include "contour/cell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "contour/contour.h"
#include "contour/test/worked_example.h"
#include "numtext/numtext.h"
#include "testing/real6_testing.h"
#include "testing/testing.h"

namespace {

GridPoint Point(long double x, long double y, long double z) { return {ToReal6(x), ToReal6(y), ToReal6(z)}; }

// Everything write appends to a fresh level file.
std::string Written(const std::function<void(TextWriter&)>& write) {
  const TempDir scratch;
  {
    TextWriter file;
    file.Create(scratch / "levels");
    write(file);
    file.Close();
  }
  EXPECT_EQ(CollectIoError(), 0);
  return scratch.Read("levels");
}

// Each line of text is a segment line: four 16-wide exponent fields each
// followed by a blank, CR LF, 70 bytes.
void ExpectSegmentLines(const std::string& text) {
  ASSERT_EQ(text.size() % kSegmentLineLength, 0u) << text;
  for (std::size_t at = 0; at < text.size(); at += kSegmentLineLength) {
    const std::string line = text.substr(at, kSegmentLineLength);
    SCOPED_TRACE(line);
    EXPECT_EQ(line.substr(68), "\r\n");
    for (int field = 0; field < 4; ++field) {
      const std::string f = line.substr(static_cast<std::size_t>(field) * 17, 17);
      EXPECT_TRUE(f[0] == ' ' || f[0] == '-');
      EXPECT_EQ(f[2], '.');
      EXPECT_EQ(f[10], 'E');
      EXPECT_EQ(f[16], ' ');
    }
  }
}

TEST(CellSegments, WorkedExampleWithAndWithoutMirror) {
  const GridPoint p1 = Point(1, 1, 0), p2 = Point(2, 1, 0), p3 = Point(2, 2, 4), p4 = Point(1, 2, 4);
  const std::string plain =
      Written([&](TextWriter& f) { CellSegments(p1, p2, p3, p4, ToReal6(1), f, false); });
  EXPECT_EQ(plain, Lines(kWorkedSegments));

  std::vector<std::string> both = kWorkedSegments;
  both.insert(both.end(), kWorkedMirrorSegments.begin(), kWorkedMirrorSegments.end());
  const std::string mirrored =
      Written([&](TextWriter& f) { CellSegments(p1, p2, p3, p4, ToReal6(1), f, true); });
  EXPECT_EQ(mirrored, Lines(both));
  ExpectSegmentLines(mirrored);
}

TEST(CellSegments, CentreCoordinatesAreMeansInCornerOrder) {
  const GridPoint m = CentrePoint(Point(1, 1, 0), Point(2, 1, 0), Point(2, 2, 4), Point(1, 2, 4));
  EXPECT_TRUE(SameReal6(m.x, ToReal6(1.5L)));
  EXPECT_TRUE(SameReal6(m.y, ToReal6(1.5L)));
  EXPECT_TRUE(SameReal6(m.z, ToReal6(2)));
}

struct TriangleCase {
  const char* what;
  GridPoint v1, v2, v3;
  long double level;
  std::vector<std::string> lines;
};

TEST(TriangleSegment, Cases) {
  const std::string zero = " 0.0000000E+0000 ";
  const std::string one = " 1.0000000E+0000 ";
  const std::string half = " 5.0000000E-0001 ";
  const TriangleCase cases[] = {
      // One vertex touches the level, the opposite edge lies above it.
      {"point twice", Point(0, 0, 1), Point(1, 0, 3), Point(0, 1, 2), 1, {zero + zero + zero + zero}},
      // Two vertices on the level: the edge joining them, in vertex order.
      {"edge on level", Point(0, 0, 1), Point(1, 0, 1), Point(0, 1, 2), 1, {zero + zero + one + zero}},
      // The crossing on edge (V2, V3) comes before vertex V1.
      {"crossing before vertex",
       Point(0, 0, 1),
       Point(1, 0, 0),
       Point(0, 1, 2),
       1,
       {half + half + zero + zero}},
      // Crossings on (V1, V2) and (V3, V1), the second interpolated from V3.
      {"two crossings", Point(0, 0, 0), Point(2, 0, 2), Point(0, 2, 2), 1, {one + zero + zero + one}},
      {"flat on the level", Point(0, 0, 1), Point(1, 0, 1), Point(0, 1, 1), 1, {}},
      {"flat off the level", Point(0, 0, 2), Point(1, 0, 2), Point(0, 1, 2), 1, {}},
      {"wholly above", Point(0, 0, 2), Point(1, 0, 3), Point(0, 1, 4), 1, {}},
      {"wholly below", Point(0, 0, -2), Point(1, 0, -3), Point(0, 1, -4), 1, {}},
      // A vertex on the level and the other two on one side: touched only.
      {"touch from below", Point(0, 0, 0), Point(1, 0, 1), Point(0, 1, 0), 1, {one + zero + one + zero}},
  };
  for (const TriangleCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text =
        Written([&](TextWriter& f) { TriangleSegment(c.v1, c.v2, c.v3, ToReal6(c.level), f); });
    EXPECT_EQ(text, Lines(c.lines));
    ExpectSegmentLines(text);
  }
}

TEST(CellSegments, LevelAtTheCentreMakesTheCentreAVertexOfEveryTriangle) {
  // A saddle: z 0 and 2 on alternate corners, centre (0.5, 0.5, 1).
  //   P4 (0,1,2)  P3 (1,1,0)
  //   P1 (0,0,0)  P2 (1,0,2)
  const std::string c = " 5.0000000E-0001  5.0000000E-0001 ";
  const std::string text = Written([&](TextWriter& f) {
    CellSegments(Point(0, 0, 0), Point(1, 0, 2), Point(1, 1, 0), Point(0, 1, 2), ToReal6(1), f, false);
  });
  EXPECT_EQ(text,
            Lines({" 5.0000000E-0001  0.0000000E+0000 " + c, " 1.0000000E+0000  5.0000000E-0001 " + c,
                   " 5.0000000E-0001  1.0000000E+0000 " + c, " 0.0000000E+0000  5.0000000E-0001 " + c}));
}

TEST(CellSegments, MirroredZeroHasNoMinusSign) {
  // Only P1 = (0, 0) reaches the level: triangles 1 and 4 touch it there,
  // once as given and once mirrored, where x = 0 must stay '+0'.
  //   P4 (0,1,0)  P3 (1,1,0)
  //   P1 (0,0,1)  P2 (1,0,0)
  const std::string origin = " 0.0000000E+0000  0.0000000E+0000 ";
  const std::string text = Written([&](TextWriter& f) {
    CellSegments(Point(0, 0, 1), Point(1, 0, 0), Point(1, 1, 0), Point(0, 1, 0), ToReal6(1), f, true);
  });
  EXPECT_EQ(text, Lines({origin + origin, origin + origin, origin + origin, origin + origin}));
  EXPECT_TRUE(SameReal6(MirroredX(kReal6Zero), kReal6Zero));
  EXPECT_EQ(MirroredX(kReal6Zero).bytes[5], 0);
}

// The prepared cell's centre value against CentrePoint's, computed in the
// working precision throughout. Rows next to a tie of the 40th bit, where a
// sum rounded to a double (53 bits) and one in the working precision (64)
// round differently afterwards: 1 + 2^-40 - 2^-60 is below the tie, its
// nearest double is the tie itself.
TEST(PrepareCell, CentreValueIsTheWorkingPrecisionMean) {
  const long double tie = std::ldexp(1.0L, -40);
  const long double below = std::ldexp(1.0L, -60);
  struct Row {
    const char* what;
    long double z[4];
  };
  const Row rows[] = {
      {"just below a tie", {1, tie - below, 0, 0}},
      {"just above a tie", {1, tie + below, 0, 0}},
      {"below a tie, the small value last", {1, 0, 0, tie - below}},
      {"below a tie, negative", {-1, -(tie - below), 0, 0}},
      {"cancelling", {1, -1, tie - below, 0}},
      {"exact in a double", {0.5L, 0.25L, -0.125L, 1}},
      {"all equal", {0.1L, 0.1L, 0.1L, 0.1L}},
  };
  std::mt19937_64 random(5);
  std::vector<Row> cases(std::begin(rows), std::end(rows));
  for (int k = 0; k < 20000; ++k) {
    Row row{"random", {}};
    for (long double& z : row.z) z = std::ldexp(static_cast<long double>(random() >> 24), static_cast<int>(random() % 60) - 70);
    if (k % 2 == 0) row.z[random() % 4] = 1 + (random() % 2 ? tie : -tie) * (random() % 2 ? 1 : 0.5L);
    cases.push_back(row);
  }
  for (const Row& row : cases) {
    const GridPoint p1 = Point(0, 0, row.z[0]), p2 = Point(1, 0, row.z[1]), p3 = Point(1, 1, row.z[2]),
                    p4 = Point(0, 1, row.z[3]);
    CellTexts texts;
    const PreparedCell cell = PrepareCell(p1, p2, p3, p4, false, texts);
    const Real6 expected = CentrePoint(p1, p2, p3, p4).z;
    ASSERT_EQ(cell.pass[0][4].z, Real6ToDouble(expected))
        << row.what << ": " << FormatReal(row.z[0], 26) << FormatReal(row.z[1], 26) << FormatReal(row.z[2], 26)
        << FormatReal(row.z[3], 26);
  }
}

// Random cells with levels placed exactly on corner and centre values, on the
// range's ends, inside and outside it: the run's path (prepared once per cell,
// levels outside [min z, max z] skipped) writes the same bytes as CellSegments
// called for every level.
TEST(PreparedCellSegments, SameBytesAsThePlainPathAndSkipsLevels) {
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<int> small(-4, 4);
  std::uniform_real_distribution<long double> wide(-3, 3);
  long skipped = 0;
  long written = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool mirror = round % 2 == 1;
    // Corners on a unit cell at a random offset; z from a small set half of
    // the time so that equal values and flat triangles occur.
    const long double x0 = small(random) * 0.5L;
    const long double y0 = small(random) * 0.25L;
    auto z = [&] { return round % 4 < 2 ? static_cast<long double>(small(random)) : wide(random); };
    const GridPoint p1 = Point(x0, y0, z()), p2 = Point(x0 + 1, y0, z()), p3 = Point(x0 + 1, y0 + 1, z()),
                    p4 = Point(x0, y0 + 1, z());
    const GridPoint m = CentrePoint(p1, p2, p3, p4);
    std::vector<Real6> levels = {p1.z,        p2.z,        p3.z, p4.z, m.z, ToReal6(wide(random)),
                                 ToReal6(10), ToReal6(-10)};
    for (Real6 corner : {p1.z, p3.z}) levels.push_back(ToReal6(FromReal6(corner) * (1 + 1e-12L)));

    const std::string plain = Written([&](TextWriter& f) {
      for (Real6 level : levels) CellSegments(p1, p2, p3, p4, level, f, mirror);
    });
    const std::string fast = Written([&](TextWriter& f) {
      CellTexts texts;
      const PreparedCell cell = PrepareCell(p1, p2, p3, p4, mirror, texts);
      for (Real6 level : levels) {
        if (LevelWithinCell(cell, Real6ToDouble(level))) {
          PreparedCellSegments(cell, Real6ToDouble(level), mirror, f);
        } else {
          ++skipped;
        }
      }
    });
    ASSERT_EQ(fast, plain);
    ExpectSegmentLines(plain);
    written += static_cast<long>(plain.size() / kSegmentLineLength);
  }
  // The sweep must exercise both branches to show anything.
  EXPECT_GT(skipped, 0);
  EXPECT_GT(written, 0);
}

// Cells as the run meets them, over many scales: node coordinates origin +
// index * step for steps from 2^-20 to 1000, values of smooth surfaces,
// values of very different sizes (whose centre sums are not exact in a
// double), equal values and levels on corners and centres: the prepared path
// writes the same bytes as CellSegments.
TEST(PreparedCellSegments, SameBytesAsThePlainPathOverManyScales) {
  struct Cell {
    GridPoint p1, p2, p3, p4;
    bool mirror;
    std::vector<Real6> levels;
  };
  std::mt19937_64 random(20241220);
  std::uniform_real_distribution<long double> unit(0, 1);
  const long double steps[] = {0.05L, 0.1L, 1.0L / 1048576, 0.3L, 7.5L, 1000.0L, 1.0L / 3};
  auto coordinate = [](long double origin, int index, long double step) {
    return ToReal6(FromReal6(ToReal6(origin)) + index * FromReal6(ToReal6(step)));
  };
  long written = 0;
  for (int batch = 0; batch < 40; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    std::vector<Cell> cells;
    for (int round = 0; round < 100; ++round) {
      const long double dx = steps[random() % std::size(steps)];
      const long double dy = steps[random() % std::size(steps)];
      const long double x0 = (static_cast<long double>(random() % 2000) - 1000) * dx * (round % 5 == 0 ? 0 : 1);
      const long double y0 = (static_cast<long double>(random() % 2000) - 1000) * dy;
      const int i = 1 + static_cast<int>(random() % 300);
      const int j = 1 + static_cast<int>(random() % 300);
      auto z = [&](int di, int dj) -> Real6 {
        switch (round % 4) {
          case 0:  // smooth, as the benchmark's surface
            return ToReal6(std::sin(0.05L * (i + di)) * std::cos(0.05L * (j + dj)));
          case 1:  // very different sizes
            return ToReal6((random() % 2 ? 1e-9L : 0.7L) * (unit(random) - 0.3L));
          case 2:  // a few values, often equal
            return ToReal6(static_cast<long double>(random() % 3) * 0.25L - 0.25L);
          default:
            return ToReal6((unit(random) - 0.5L) * 1e6L);
        }
      };
      Cell c;
      c.mirror = round % 3 == 0;
      c.p1 = {coordinate(x0, i - 1, dx), coordinate(y0, j - 1, dy), z(-1, -1)};
      c.p2 = {coordinate(x0, i, dx), c.p1.y, z(0, -1)};
      c.p3 = {c.p2.x, coordinate(y0, j, dy), z(0, 0)};
      c.p4 = {c.p1.x, c.p3.y, z(-1, 0)};
      const GridPoint m = CentrePoint(c.p1, c.p2, c.p3, c.p4);
      c.levels = {c.p1.z, c.p2.z, c.p3.z, c.p4.z, m.z};
      const long double corners[4] = {FromReal6(c.p1.z), FromReal6(c.p2.z), FromReal6(c.p3.z), FromReal6(c.p4.z)};
      const long double low = *std::min_element(corners, corners + 4);
      const long double high = *std::max_element(corners, corners + 4);
      for (int k = 0; k < 4; ++k) c.levels.push_back(ToReal6(low + (high - low) * unit(random)));
      cells.push_back(c);
    }
    const std::string plain = Written([&](TextWriter& f) {
      for (const Cell& c : cells) {
        for (Real6 level : c.levels) CellSegments(c.p1, c.p2, c.p3, c.p4, level, f, c.mirror);
      }
    });
    const std::string fast = Written([&](TextWriter& f) {
      for (const Cell& c : cells) {
        CellTexts texts;
        const PreparedCell cell = PrepareCell(c.p1, c.p2, c.p3, c.p4, c.mirror, texts);
        for (Real6 level : c.levels) {
          const double stored = Real6ToDouble(level);
          if (LevelWithinCell(cell, stored)) PreparedCellSegments(cell, stored, c.mirror, f);
        }
      }
    });
    ASSERT_EQ(fast, plain);
    written += static_cast<long>(plain.size() / kSegmentLineLength);
  }
  EXPECT_GT(written, 10000);
}

// Cells where a diagonal's crossing has different texts from its two ends,
// the corner's and the centre's (found near zero, where the ends lie
// furthest apart against the value), where it lies within 16 units of bit
// 53 of a 40-bit value or midpoint, or near zero; all found among random
// cells. The prepared path, which mostly takes the corner's value for both
// ends, writes the same bytes as CellSegments.
TEST(PreparedCellSegments, DiagonalEndsThatDisagreeOrNearlyDo) {
  std::mt19937_64 random(20261221);
  std::uniform_real_distribution<long double> unit(0, 1);
  auto stored = [](long double v) { return FromReal6(ToReal6(v)); };
  struct Found {
    GridPoint p[4];
    Real6 level;
  };
  std::vector<Found> disagree;
  std::vector<Found> close;
  std::vector<Found> nearZero;
  for (long k = 0; k < 4000000 && (disagree.size() < 40 || close.size() < 40 || nearZero.size() < 40); ++k) {
    // Unit-scale cells, some straddling x = 0 or y = 0.
    const long double x0 = (static_cast<long double>(random() % 64) - 32) / 8;
    const long double y0 = (static_cast<long double>(random() % 64) - 32) / 8;
    const long double dx = 0.125L * (1 + random() % 8), dy = 0.125L * (1 + random() % 8);
    Found f;
    f.p[0] = Point(x0, y0, unit(random) - 0.5L);
    f.p[1] = Point(x0 + dx, y0, unit(random) - 0.5L);
    f.p[2] = Point(x0 + dx, y0 + dy, unit(random) - 0.5L);
    f.p[3] = Point(x0, y0 + dy, unit(random) - 0.5L);
    const GridPoint m = CentrePoint(f.p[0], f.p[1], f.p[2], f.p[3]);
    const int d = static_cast<int>(random() % 4);
    const long double cz = FromReal6(f.p[d].z), mz = FromReal6(m.z);
    // Half aim at a crossing at x = 0 (or y = 0) where the diagonal
    // straddles it, as near as the stored level allows: there the two ends
    // often disagree.
    const long double cx = FromReal6(f.p[d].x), mx = FromReal6(m.x);
    const long double cy = FromReal6(f.p[d].y), my = FromReal6(m.y);
    long double along = unit(random);
    if (k % 4 == 0 && (cx < 0) != (mx < 0)) along = -cx / (mx - cx);
    if (k % 4 == 1 && (cy < 0) != (my < 0)) along = -cy / (my - cy);
    const long double level = stored(cz + (mz - cz) * along);
    f.level = ToReal6(level);
    if (!((level - cz) * (level - mz) < 0)) continue;
    // The two ends exactly as a triangle interpolates them.
    const long double t = (level - cz) / (mz - cz);
    const long double u = (level - mz) / (cz - mz);
    const long double x1 = t * (mx - cx) + cx, x2 = u * (cx - mx) + mx;
    const long double y1 = t * (my - cy) + cy, y2 = u * (cy - my) + my;
    auto nearEdge = [](long double v) {
      const std::uint64_t low = std::bit_cast<std::uint64_t>(static_cast<double>(v)) & 0xFFF;
      return low < 16 || low > 4080;
    };
    const bool straddles = (cx < 0) != (mx < 0) || (cy < 0) != (my < 0);
    auto text = [&](long double v) { return FormatReal(stored(v), 16); };
    if (text(x1) != text(x2) || text(y1) != text(y2)) {
      if (disagree.size() < 40) disagree.push_back(f);
    } else if (nearEdge(x1) || nearEdge(y1)) {
      if (close.size() < 40) close.push_back(f);
    } else if (straddles && (std::fabs(x1) < 1e-3L || std::fabs(y1) < 1e-3L)) {
      if (nearZero.size() < 40) nearZero.push_back(f);
    }
  }
  ASSERT_EQ(disagree.size(), 40u);
  ASSERT_EQ(close.size(), 40u);
  ASSERT_EQ(nearZero.size(), 40u);
  for (const std::vector<Found>* found : {&disagree, &close, &nearZero}) {
    for (const bool mirror : {false, true}) {
      const std::string plain = Written([&](TextWriter& file) {
        for (const Found& f : *found) CellSegments(f.p[0], f.p[1], f.p[2], f.p[3], f.level, file, mirror);
      });
      const std::string fast = Written([&](TextWriter& file) {
        for (const Found& f : *found) {
          CellTexts texts;
          const PreparedCell cell = PrepareCell(f.p[0], f.p[1], f.p[2], f.p[3], mirror, texts);
          PreparedCellSegments(cell, Real6ToDouble(f.level), mirror, file);
        }
      });
      ASSERT_FALSE(plain.empty());
      EXPECT_EQ(fast, plain);
    }
  }
}

// The crossings a pass computes, value by value against the working
// precision as TriangleLine interpolates (from either end of a diagonal),
// over random edges and diagonals at many scales, some straddling zero: the
// sweep must meet many whose double-precision value lies near a midpoint of
// 40-bit values, where only the working precision can decide.
TEST(CrossingCoordinates, MatchTheWorkingPrecisionNearEveryRoundingEdge) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<long double> unit(0, 1);
  auto stored = [](long double v) { return Real6ToDouble(ToReal6(v)); };
  auto scaled = [&] { return std::ldexp(unit(random) - 0.3L, static_cast<int>(random() % 40) - 20); };
  auto nearHalf = [](long double v) {
    const std::uint64_t below = std::bit_cast<std::uint64_t>(static_cast<double>(v)) & 0x1FFF;
    return below + 32 > 4096 && below < 4096 + 32;
  };
  long edgesNearHalf = 0;
  long diagonalsNearHalf = 0;
  for (int k = 0; k < 400000; ++k) {
    // Some edges straddle zero; some run from a value to one up to 50 times
    // smaller of the same sign, crossed near the smaller, where the step p
    // is many times the crossing.
    const double az = stored(scaled()), bz = stored(scaled());
    const long double along = k % 3 == 1 ? 1 - 0.1L * unit(random) : unit(random);
    const double level = stored(az + (static_cast<long double>(bz) - az) * along);
    if (!((level - static_cast<long double>(az)) * (level - static_cast<long double>(bz)) < 0)) continue;
    const double a = stored(scaled());
    const double b = k % 3 == 0   ? stored(-a + scaled() * 1e-3L)
                     : k % 3 == 1 ? stored(a / (1 + 49 * unit(random)))
                                  : stored(scaled());
    const long double t = (static_cast<long double>(level) - az) / (static_cast<long double>(bz) - az);
    const long double w = t * (static_cast<long double>(b) - a) + a;
    edgesNearHalf += nearHalf(w);
    ASSERT_EQ(EdgeCrossingCoordinate(level, az, bz, a, b), stored(w))
        << FormatReal(level, 26) << FormatReal(az, 26) << FormatReal(bz, 26) << FormatReal(a, 26) << FormatReal(b, 26);

    const Vertex corner{a, stored(scaled()), az};
    const Vertex m{b, k % 2 == 0 ? stored(corner.y + scaled() * 1e-2L) : stored(scaled()), bz};
    double x[2];
    double y[2];
    DiagonalCrossingCoordinates(level, corner, m, x, y);
    const long double u = (static_cast<long double>(level) - m.z) / (static_cast<long double>(corner.z) - m.z);
    const long double wy = t * (static_cast<long double>(m.y) - corner.y) + corner.y;
    diagonalsNearHalf += nearHalf(w) || nearHalf(wy);
    ASSERT_EQ(x[0], stored(w));
    ASSERT_EQ(y[0], stored(wy));
    ASSERT_EQ(x[1], stored(u * (static_cast<long double>(corner.x) - m.x) + m.x));
    ASSERT_EQ(y[1], stored(u * (static_cast<long double>(corner.y) - m.y) + m.y));
  }
  EXPECT_GT(edgesNearHalf, 500);
  EXPECT_GT(diagonalsNearHalf, 1000);
}

}  // namespace
