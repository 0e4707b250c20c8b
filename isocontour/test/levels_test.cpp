// The levels asked for and the isoliner runs that make them.
#include <gtest/gtest.h>

#include "isocontour/levels.h"
#include "numtext/numtext.h"

namespace {

TEST(NiceStep, OneTwoOrFiveTimesAPowerOfTen) {
  const struct {
    long double step, nice;
  } rows[] = {{0.7L, 1}, {1, 1}, {1.01L, 2}, {3, 5}, {6, 10}, {0.013L, 0.02L}, {4500, 5000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<double>(row.step));
    EXPECT_EQ(NiceStep(row.step), row.nice);
  }
}

TEST(PlanLevels, DefaultIsAboutTenNiceLevels) {
  const LevelPlan plan = PlanLevels({}, -0.93, 0.97);
  ASSERT_EQ(plan.runs.size(), 1u);
  EXPECT_EQ(plan.levels.size(), 9u);  // -0.8 ... 0.8 every 0.2
  EXPECT_EQ(FormatReal(plan.levels.front(), 16), "-8.0000000E-0001");
  EXPECT_EQ(FormatReal(plan.levels.back(), 16), " 8.0000000E-0001");
  EXPECT_EQ(plan.how, "9 levels every 0.2");
}

// Every level of a run is what isoliner computes from Minimum and Increment.
TEST(PlanLevels, ListsSplitIntoEvenlySpacedRuns) {
  LevelRequest request;
  request.list = {5, 1, 2, 3, 10, 0.1L, 0.2L, 0.3L, 3, 0.25L};
  const LevelPlan plan = PlanLevels(request, 0, 10);
  std::vector<std::pair<int, int>> runs;  // first level, count
  for (const LevelRun& run : plan.runs) {
    runs.emplace_back(run.firstLevel, run.count);
    for (int r = 0; r < run.count; ++r) EXPECT_EQ(RunLevel(run, r), plan.levels[run.firstLevel + r]);
  }
  // 0.1 0.2 | 0.25 0.3 | 1 2 3 | 5 10 (sorted, the repeated 3 once)
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 2}, {2, 2}, {4, 3}, {7, 2}}));
  EXPECT_EQ(plan.how, "9 levels from the list, in 4 runs");
  // Decimals typed evenly are one run, the levels as isoliner makes them.
  request.list = {-0.95L, -0.85L, -0.75L, -0.65L, -0.55L, -0.45L, -0.35L, -0.25L, -0.15L, -0.05L,
                  0.05L,  0.15L,  0.25L,  0.35L,  0.45L,  0.55L,  0.65L,  0.75L,  0.85L,  0.95L};
  const LevelPlan decimals = PlanLevels(request, -1, 1);
  ASSERT_EQ(decimals.runs.size(), 1u);
  EXPECT_EQ(FormatReal(decimals.levels[19], 16), " 9.5000000E-0001");
}

TEST(PlanLevels, MoreThanTwentyLevelsTakeSeveralRuns) {
  LevelRequest request;
  request.count = 45;
  const LevelPlan plan = PlanLevels(request, 0, 46);
  ASSERT_EQ(plan.runs.size(), 3u);
  EXPECT_EQ(plan.runs[2].firstLevel, 40);
  EXPECT_EQ(plan.runs[2].count, 5);
  EXPECT_EQ(plan.levels.back(), 45);
}

}  // namespace
