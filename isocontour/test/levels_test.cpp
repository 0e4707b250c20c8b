// The levels isocontour hands the engine, held against what isoliner makes
// of the settings a user would type for them: Minimum and Increment as
// typed, level r = EvenLevel(Minimum, Increment, r).
#include <gtest/gtest.h>

#include "contour/engine.h"
#include "isocontour/levels.h"
#include "numtext/numtext.h"
#include "testing/real6_testing.h"

namespace {

// Takes the text the same way a typed setting goes, through ParseReal and then ToReal6, so an
// expected value carries the same roundings as the plan's. Only the value is taken and no parse
// error is looked at, so the text has to be a valid number.
Real6 Typed(const char* text) { return ToReal6(ParseReal(text).value); }

TEST(NiceStep, OneTwoOrFiveTimesAPowerOfTen) {
  const struct {
    long double step, nice;
  } rows[] = {{0.7L, 1}, {1, 1}, {1.01L, 2}, {3, 5}, {6, 10}, {0.013L, 0.02L}, {4500, 5000}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<double>(row.step));
    EXPECT_EQ(NiceStep(row.step), row.nice);
  }
}

TEST(PlanLevels, EvenLevelsAreIsolinersForTheTypedSettings) {
  LevelRequest byDefault, every04, every5from2, tenths, count9, count21;
  every04.interval = ParseReal("0.4").value;
  every5from2.interval = 5;
  every5from2.offset = 2;
  tenths.interval = ParseReal("0.1").value;
  count9.count = 9;
  count21.count = 21;
  // The counts follow from the ranges. An interval takes levels on both ends: 0 to 8 every 0.4 is
  // 8 / 0.4 + 1 = 21. A count keeps inside them: 9 levels in 0 to 10 lie 10 / (9 + 1) = 1 apart,
  // from 1 to 9. With offset 2 and step 5 the levels are 2, 7, 12, 17, 22 and 27.
  const struct {
    const char* what;
    LevelRequest request;
    double minimum, maximum;
    const char *typedMinimum, *typedIncrement;
    int count;
  } rows[] = {
      {"about ten nice levels", byDefault, -0.93, 0.97, "-0.8", "0.2", 9},
      {"more than twenty: one series, not runs of twenty", every04, 0, 8, "0", "0.4", 21},
      {"an offset", every5from2, 0, 30, "2", "5", 6},
      {"the first level a multiple of a decimal step", tenths, 0.25, 1.02, "0.3", "0.1", 8},
      {"a count inside the range", count9, 0, 10, "1", "1", 9},
      {"a count of more than twenty", count21, 0, 44, "2", "2", 21},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const LevelPlan plan = PlanLevels(row.request, row.minimum, row.maximum);
    ASSERT_TRUE(plan.error.empty()) << plan.error;
    ASSERT_TRUE(plan.even);
    EXPECT_TRUE(SameReal6(plan.minimum, Typed(row.typedMinimum))) << Hex(plan.minimum);
    EXPECT_TRUE(SameReal6(plan.increment, Typed(row.typedIncrement))) << Hex(plan.increment);
    ASSERT_EQ(plan.levels.size(), static_cast<std::size_t>(row.count));
    for (int r = 0; r < row.count; ++r) {
      // Bits are compared, not rounded values, so a level that is one last place away from
      // EvenLevel's fails. A running sum of the increment could drift by that much.
      EXPECT_EQ(Bits(plan.levels[static_cast<std::size_t>(r)]),
                Bits(EvenLevel(Typed(row.typedMinimum), Typed(row.typedIncrement), r)))
          << "level " << r;
    }
  }
  EXPECT_EQ(PlanLevels(byDefault, -0.93, 0.97).how, "9 levels every 0.2");
  EXPECT_EQ(PlanLevels(every5from2, 0, 30).how, "6 levels every 5 from offset 2");
}

// A list runs at exactly its values, each stored as typed, sorted, once.
TEST(PlanLevels, ListIsItsOwnValuesStored) {
  LevelRequest request;
  // The second 0.3 is dropped, but 0.30000001 must survive beside it: only values that are the
  // same once stored count as duplicates.
  for (const char* text : {"0.3", "-1", "0.3", "2.5", "1e-7", "0.30000001"}) {
    request.list.push_back(ParseReal(text).value);
  }
  // The range 0 to 1 does not cut the list, so -1 and 2.5 stay.
  const LevelPlan plan = PlanLevels(request, 0, 1);
  EXPECT_FALSE(plan.even);
  std::vector<std::string> bits;
  for (double level : plan.levels) bits.push_back(Bits(level));
  std::vector<std::string> expected;
  for (const char* text : {"-1", "1e-7", "0.3", "0.30000001", "2.5"}) {
    expected.push_back(Bits(Real6ToDouble(Typed(text))));
  }
  EXPECT_EQ(bits, expected);
  EXPECT_EQ(plan.how, "5 levels from the list");
}

TEST(PlanLevels, NoneInRangeAndTooMany) {
  LevelRequest request;
  // Levels at 50 plus multiples of 100 run -50, 50, 150, so none falls in 0 to 40.
  request.interval = 100;
  request.offset = 50;
  EXPECT_TRUE(PlanLevels(request, 0, 40).levels.empty());
  request.interval = 0.5L;
  request.offset.reset();
  // From 0 to 1e6 every 0.5 is 1000000 / 0.5 + 1 = 2000001 levels. The plan comes back empty with
  // the count in its error.
  const LevelPlan tooMany = PlanLevels(request, 0, 1e6);
  EXPECT_TRUE(tooMany.levels.empty());
  EXPECT_EQ(tooMany.error, "2000001 levels asked for; at most 100000 are taken (a larger step or fewer levels)");
}

TEST(ParseLevelList, NumbersAndTheFirstThatIsNot) {
  std::vector<long double> levels;
  std::string bad;
  EXPECT_TRUE(ParseLevelList("1,-2.5,3e2", levels, bad));
  EXPECT_EQ(levels, (std::vector<long double>{1, -2.5L, 300}));
  EXPECT_FALSE(ParseLevelList("4,x,5", levels, bad));
  EXPECT_EQ(bad, "x");
  // An empty item between two commas is refused too, and is reported as the empty text, so the
  // return value is what tells failure from success.
  EXPECT_FALSE(ParseLevelList("4,,5", levels, bad));
  EXPECT_EQ(bad, "");
}

}  // namespace
