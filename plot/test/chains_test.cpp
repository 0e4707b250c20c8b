#include "plot/chains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<PlotSegment> Segments(std::initializer_list<std::pair<PlotPoint, PlotPoint>> list) {
  std::vector<PlotSegment> out;
  for (const auto& [a, b] : list) out.push_back({a, b});
  return out;
}

// Each chain as "x,y x,y ...", chains joined by " | ".
std::string Text(const Chains& chains) {
  std::string out;
  for (std::size_t c = 0; c < chains.Count(); ++c) {
    if (c) out += " | ";
    for (std::size_t i = chains.starts[c]; i < chains.starts[c + 1]; ++i) {
      if (i > chains.starts[c]) out += ' ';
      out += std::to_string(chains.points[i].x) + ',' + std::to_string(chains.points[i].y);
    }
  }
  return out;
}

TEST(JoinSegmentsTest, SmallFigures) {
  const struct {
    const char* what;
    std::vector<PlotSegment> segments;
    const char* chains;
  } cases[] = {
      {"nothing", {}, ""},
      {"one segment", Segments({{{0, 0}, {5, 1}}}), "0,0 5,1"},
      // The worked example's three segments in file order: 1.75-1.25, 2-1.75, 1-1.25
      // along one row, joined from the open end met first and straightened into one stroke.
      {"worked example", Segments({{{175, 125}, {125, 125}}, {{200, 125}, {175, 125}}, {{100, 125}, {125, 125}}}),
       "200,125 100,125"},
      {"an L in scattered order, either direction",
       Segments({{{2, 0}, {2, 2}}, {{1, 0}, {0, 0}}, {{1, 0}, {2, 0}}}), "2,2 2,0 0,0"},
      {"a closed square ends where it starts",
       Segments({{{0, 0}, {10, 0}}, {{10, 10}, {10, 0}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0}}}),
       "0,0 10,0 10,10 0,10 0,0"},
      {"a point's zero-length segment is dropped", Segments({{{3, 3}, {3, 3}}, {{0, 0}, {1, 0}}}), "0,0 1,0"},
      {"a repeated segment is drawn once, also reversed",
       Segments({{{0, 0}, {4, 4}}, {{4, 4}, {0, 0}}, {{0, 0}, {4, 4}}}), "0,0 4,4"},
      {"a turn back on itself keeps its point",
       Segments({{{0, 0}, {5, 0}}, {{5, 0}, {2, 0}}}), "0,0 5,0 2,0"},
      {"two separate lines", Segments({{{0, 0}, {1, 1}}, {{10, 10}, {11, 12}}}), "0,0 1,1 | 10,10 11,12"},
      {"negative coordinates", Segments({{{-5, -7}, {-1, 2}}, {{-1, 2}, {3, -4}}}), "-5,-7 -1,2 3,-4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Text(JoinSegments(c.segments)), c.chains);
  }
}

using Edge = std::pair<std::pair<int, int>, std::pair<int, int>>;

Edge Undirected(PlotPoint a, PlotPoint b) {
  std::pair<int, int> p{a.x, a.y}, q{b.x, b.y};
  return p < q ? Edge{p, q} : Edge{q, p};
}

// The segments the chains draw; fails on one drawn twice.
std::multiset<Edge> DrawnSegments(const Chains& chains) {
  std::multiset<Edge> drawn;
  for (std::size_t c = 0; c < chains.Count(); ++c) {
    for (std::size_t i = chains.starts[c] + 1; i < chains.starts[c + 1]; ++i) {
      const Edge e = Undirected(chains.points[i - 1], chains.points[i]);
      EXPECT_EQ(drawn.count(e), 0u) << "drawn twice";
      drawn.insert(e);
    }
  }
  return drawn;
}

// Where more than two segments meet, the chains pass through the point and
// every segment is still drawn exactly once.
TEST(JoinSegmentsTest, CrossingPointsAreWalkedThrough) {
  const std::vector<PlotSegment> cross =
      Segments({{{0, 5}, {5, 5}}, {{5, 5}, {10, 7}}, {{5, 0}, {5, 5}}, {{5, 5}, {4, 10}}});
  const Chains chains = JoinSegments(cross);
  EXPECT_EQ(chains.Count(), 2u);  // four open ends: two chains
  std::multiset<Edge> expected;
  for (const PlotSegment& s : cross) expected.insert(Undirected(s.a, s.b));
  EXPECT_EQ(DrawnSegments(chains), expected);
}

// Where more arms meet than the pairwise look for repeats handles, each is
// still drawn once, whichever way round its repeats come.
TEST(JoinSegmentsTest, ManyArmsAtOnePointRepeatedAreDrawnOnce) {
  std::vector<PlotSegment> segments;
  std::multiset<Edge> expected;
  for (int arm = 0; arm < 24; ++arm) {
    const PlotPoint centre{0, 0}, end{100 + arm, 3 * arm - 40};
    segments.push_back({centre, end});
    segments.push_back({end, centre});
    expected.insert(Undirected(centre, end));
  }
  segments.push_back({{0, 0}, {100, -40}});
  EXPECT_EQ(DrawnSegments(JoinSegments(segments)), expected);
}

// Points are remembered for kRecentPoints new ones: a ring whose last
// segment comes after more new points than that is drawn whole all the
// same, as two paths meeting where it closes.
TEST(JoinSegmentsTest, PointsMetAgainLongAfterAreStillDrawn) {
  const std::vector<PlotSegment> ring = Segments(
      {{{0, 0}, {10, 0}}, {{10, 0}, {10, 10}}, {{10, 10}, {0, 10}}, {{0, 10}, {0, 0}}});
  std::vector<PlotSegment> segments(ring.begin(), ring.end() - 1);
  std::multiset<Edge> expected;
  for (const PlotSegment& s : ring) expected.insert(Undirected(s.a, s.b));
  for (std::int32_t i = 0; i <= static_cast<std::int32_t>(ChainBuilder::kRecentPoints); ++i) {
    segments.push_back({{1000 + 2 * i, 5000}, {1001 + 2 * i, 5001}});  // apart from each other and the ring
    expected.insert(Undirected(segments.back().a, segments.back().b));
  }
  segments.push_back(ring.back());
  const Chains chains = JoinSegments(segments);
  EXPECT_EQ(DrawnSegments(chains), expected);
  EXPECT_EQ(chains.Count(), ChainBuilder::kRecentPoints + 1 + 2);
}

// Segments of many closed polygons, shuffled and half of them reversed, as a
// contour run writes them cell by cell: every polygon comes back as one
// closed chain through all of its corners.
TEST(JoinSegmentsTest, ShuffledRingsComeBackWhole) {
  constexpr int kRings = 40, kCorners = 500;
  std::vector<PlotSegment> segments;
  std::set<std::pair<int, int>> corners;
  for (int r = 0; r < kRings; ++r) {
    // Corners on a circle-ish path that never repeats a point and has no three in a row.
    std::vector<PlotPoint> ring;
    for (int i = 0; i < kCorners; ++i) {
      const int radius = 1000 * (r + 1) + (i % 2) * 7;
      ring.push_back({static_cast<std::int32_t>(radius * std::cos(i * 6.283185307179586 / kCorners)),
                      static_cast<std::int32_t>(radius * std::sin(i * 6.283185307179586 / kCorners))});
      corners.insert({ring.back().x, ring.back().y});
    }
    for (int i = 0; i < kCorners; ++i) segments.push_back({ring[i], ring[(i + 1) % kCorners]});
  }
  std::mt19937 random(12345);
  std::shuffle(segments.begin(), segments.end(), random);
  for (std::size_t i = 0; i < segments.size(); i += 2) std::swap(segments[i].a, segments[i].b);

  std::multiset<Edge> expected;
  for (const PlotSegment& s : segments) expected.insert(Undirected(s.a, s.b));
  const Chains chains = JoinSegments(segments);
  EXPECT_EQ(DrawnSegments(chains), expected);
  ASSERT_EQ(chains.Count(), static_cast<std::size_t>(kRings));
  std::set<std::pair<int, int>> seen;
  for (std::size_t c = 0; c < chains.Count(); ++c) {
    SCOPED_TRACE(c);
    const std::size_t begin = chains.starts[c], end = chains.starts[c + 1];
    EXPECT_EQ(end - begin, static_cast<std::size_t>(kCorners + 1));
    EXPECT_EQ(chains.points[begin], chains.points[end - 1]);
    for (std::size_t i = begin; i < end; ++i) seen.insert({chains.points[i].x, chains.points[i].y});
  }
  EXPECT_EQ(seen, corners);
}

}  // namespace
