// Ticks, their labels and the levels' colours.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/colours.h"
#include "plot/layout.h"

namespace {

TEST(AxisTicksTest, NiceSteps) {
  const struct {
    double lo, hi;
    int count;
    double step;
    std::vector<double> ticks;
  } cases[] = {
      {1, 2, 6, 0.2, {1, 1.2, 1.4, 1.6, 1.8, 2}},
      {0, 100, 5, 20, {0, 20, 40, 60, 80, 100}},
      {2, 1, 2, 0.5, {1, 1.5, 2}},  // a reversed axis gets the same ticks
      {-0.8, 0.8, 4, 0.5, {-0.5, 0, 0.5}},
      {0.2, 10, 6, 2, {2, 4, 6, 8, 10}},
      {-32768, 32768, 4, 20000, {-20000, 0, 20000}},
      {3, 3, 5, 0, {3}},  // no range: one tick
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " to " << c.hi);
    double step = -1;
    const std::vector<double> ticks = AxisTicks(c.lo, c.hi, c.count, step);
    EXPECT_DOUBLE_EQ(step, c.step);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-12);
  }
}

TEST(AxisTicksTest, Labels) {
  const struct {
    double value, step;
    const char* label;
  } cases[] = {
      {1.2000000000000002, 0.2, "1.2"},
      {0.05, 0.05, "0.05"},
      {250, 50, "250"},
      {-0.0, 1, "0"},
      {5.551115123125783e-17, 0.1, "0.0"},  // a sum that missed zero
      {2e10, 1e10, "2e+10"},
      {3, 0, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TickLabel(c.value, c.step), c.label);
  }
}

// Viridis from its darkest end, each level lighter than the one before by
// a step a reader can tell, also among 20 (relative luminance, sRGB).
TEST(LevelColourTest, ViridisDarkToLight) {
  EXPECT_EQ(LevelColour(0, 1), "#440154");
  EXPECT_EQ(LevelColour(0, 5), "#440154");
  EXPECT_EQ(LevelColour(4, 5), "#b0dc30");  // short of the palest yellow
  const auto luminance = [](const std::string& colour) {
    double sum = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
      const double v = std::stoi(colour.substr(1 + 2 * c, 2), nullptr, 16) / 255.0;
      sum += weights[c] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  for (std::size_t i = 1; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(luminance(LevelColour(i, 20)), luminance(LevelColour(i - 1, 20)) + 0.005);
  }
}

}  // namespace
