/*
 * Checks how many labels PlaceLineLabels gives a line, that they stay apart and within the area's
 * sides, and that they lie on the line and read upright. Each case builds chains with AddChain
 * from a function of the point's index, in pixels, then passes them on with a label width, an area
 * and an empty result vector. The first test counts labels over differing shapes; the second
 * compares positions and angles with values worked out from the line's ends.
 */
#include "plot/line_labels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// A chain of n + 1 points at(0) .. at(n), given in pixels.
void AddChain(Chains& chains, int n, const std::function<std::pair<double, double>(int)>& at) {
  // starts holds one entry more than there are chains, so the leading 0 is added once and each
  // call then appends its chain's end, which is also where the next one begins.
  if (chains.starts.empty()) chains.starts.push_back(0);
  for (int i = 0; i <= n; ++i) {
    const auto [x, y] = at(i);
    chains.points.push_back(
        {static_cast<std::int32_t>(std::lround(x * 10)), static_cast<std::int32_t>(std::lround(y * 10))});
  }
  chains.starts.push_back(chains.points.size());
}

// At i = n the angle is a full turn, which rounds to the same tenths as i = 0, so the chain
// closes.
std::function<std::pair<double, double>(int)> Circle(double cx, double cy, double radius, int n) {
  return [=](int i) {
    const double a = 2 * M_PI * i / n;
    return std::pair{cx + radius * std::cos(a), cy + radius * std::sin(a)};
  };
}

constexpr LabelArea kArea{0, 0, 600, 600};
constexpr double kWidth = 26;  // "-0.8" at 10 pixels

TEST(PlaceLineLabelsTest, WhereLinesAreLongAndStraightEnough) {
  const struct {
    const char* what;
    std::function<void(Chains&)> lines;
    std::size_t labels;
  } cases[] = {
      {"a ring of radius 120, 754 pixels of line, gets two",
       [](Chains& c) { AddChain(c, 360, Circle(300, 300, 120, 360)); }, 2},
      {"a ring of radius 40", [](Chains& c) { AddChain(c, 120, Circle(300, 300, 40, 120)); }, 1},
      {"a ring shorter than three labels gets none", [](Chains& c) { AddChain(c, 40, Circle(300, 300, 10, 40)); }, 0},
      {"a zig-zag is never straight for a label's length",
       [](Chains& c) { AddChain(c, 100, [](int i) { return std::pair{50.0 + 5 * i, 300.0 + (i % 2) * 10}; }); }, 0},
      {"a long straight line gets one every 320 pixels",
       [](Chains& c) { AddChain(c, 1, [](int i) { return std::pair{590.0 - 580 * i, 100.0}; }); }, 1},
      {"a line outside the area gets none",
       [](Chains& c) { AddChain(c, 1, [](int i) { return std::pair{100.0 + 400 * i, 700.0}; }); }, 0},
      {"two lines 5 pixels apart: the second label moves along its line",
       [](Chains& c) {
         // Both middles are at x = 250 and only 5 pixels apart in y, so labels centred on both
         // lines would fail the overlap check below.
         AddChain(c, 1, [](int i) { return std::pair{100.0 + 300 * i, 200.0}; });
         AddChain(c, 1, [](int i) { return std::pair{100.0 + 300 * i, 205.0}; });
       },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chains chains;
    c.lines(chains);
    std::vector<LineLabel> placed;
    PlaceLineLabels(chains, 3, kWidth, kArea, placed);
    EXPECT_EQ(placed.size(), c.labels);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const LineLabel& l = placed[i];
      EXPECT_EQ(l.level, 3u);
      EXPECT_GT(l.angle, -90);  // upright: never upside down
      EXPECT_LE(l.angle, 90);
      EXPECT_GE(l.x - kWidth / 2, kArea.left);
      EXPECT_LE(l.x + kWidth / 2, kArea.right);
      for (std::size_t j = 0; j < i; ++j) {
        // Treats each label as a square of side kWidth, whatever its angle.
        EXPECT_TRUE(std::fabs(l.x - placed[j].x) >= kWidth || std::fabs(l.y - placed[j].y) >= kWidth)
            << "labels " << j << " and " << i << " overlap";
      }
    }
  }
}

// A label sits on its line, turned along it, read left to right whichever
// way the line runs.
TEST(PlaceLineLabelsTest, OnTheLineAndAlongIt) {
  const struct {
    const char* what;
    double x0, y0, x1, y1;
    // Degrees, positive clockwise as y points down. Running from (400, 100) to (100, 400) is 135,
    // turned by 180 to -45; straight up is -90, turned to 90.
    double angle;
  } cases[] = {
      {"left to right", 100, 300, 500, 300, 0},
      {"right to left", 500, 300, 100, 300, 0},
      {"rising to the right (y down)", 100, 400, 400, 100, -45},
      {"falling to the left", 400, 100, 100, 400, -45},
      {"straight down", 300, 100, 300, 500, 90},
      {"straight up", 300, 500, 300, 100, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Chains chains;
    AddChain(chains, 1, [&](int i) { return i ? std::pair{c.x1, c.y1} : std::pair{c.x0, c.y0}; });
    std::vector<LineLabel> placed;
    PlaceLineLabels(chains, 0, kWidth, kArea, placed);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_NEAR(placed[0].angle, c.angle, 0.01);
    EXPECT_NEAR(placed[0].x, (c.x0 + c.x1) / 2, 0.1);  // the middle of the line
    EXPECT_NEAR(placed[0].y, (c.y0 + c.y1) / 2, 0.1);
  }
  Chains ring;
  AddChain(ring, 360, Circle(300, 300, 120, 360));
  std::vector<LineLabel> placed;
  PlaceLineLabels(ring, 0, kWidth, kArea, placed);
  ASSERT_EQ(placed.size(), 2u);
  // The middle of a 26 pixel chord lies about 0.7 pixels inside this circle, hence the tolerance
  // of 1.
  for (const LineLabel& l : placed) EXPECT_NEAR(std::hypot(l.x - 300, l.y - 300), 120, 1);
}

}  // namespace
