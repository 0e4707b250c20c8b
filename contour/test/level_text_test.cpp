// The level files' text from the engine over a grid in memory, held to the
// level files ProcessGrid writes for the same nodes: whole grids within
// isoliner's limits byte for byte, larger grids against the same grid cut
// into pieces within them, on one thread and on several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "contour/engine.h"
#include "contour/run_memory.h"
#include "contour/test/engine_test_grid.h"

namespace {

struct TextRun {
  EngineEnd end = EngineEnd::kWhole;
  std::vector<std::string> levels;
};

struct Collector {
  std::vector<std::string>* levels;
  std::thread::id caller;
  bool offThread = false;
};

bool Collect(void* context, int level, const char* text, std::size_t size) {
  Collector& c = *static_cast<Collector*>(context);
  c.offThread |= std::this_thread::get_id() != c.caller;
  (*c.levels)[static_cast<std::size_t>(level)].append(text, size);
  return true;
}

TextRun LevelText(const GridFrame& frame, const std::vector<double>& z, const std::vector<double>& levels,
                  int threads, const EngineCalls& calls = {}) {
  TextRun run;
  run.levels.resize(levels.size());
  Collector collector{&run.levels, std::this_thread::get_id()};
  run.end = ContourLevelText(frame, z.data(), levels.data(), static_cast<int>(levels.size()), threads,
                             {&collector, Collect}, calls);
  EXPECT_FALSE(collector.offThread) << "the sink is called on the caller's thread";
  return run;
}

std::vector<double> EvenLevels(Real6 minimum, Real6 increment, int count) {
  std::vector<double> levels;
  for (int r = 0; r < count; ++r) levels.push_back(EvenLevel(minimum, increment, r));
  return levels;
}

// Values in steps of 0.5 (often equal to a level or to each other) and every
// third one with 9 digits, as in a written grid.
std::string RandomText(std::mt19937& random) {
  char text[32];
  if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
    std::snprintf(text, sizeof text, "% .9E", std::uniform_real_distribution<double>(-1, 2)(random));
  } else {
    std::snprintf(text, sizeof text, "%g", std::uniform_int_distribution<int>(-2, 4)(random) * 0.5);
  }
  return text;
}

TestGrid RandomGrid(std::int64_t columns, std::int64_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> texts;
  for (std::int64_t k = 0; k < columns * rows; ++k) texts.push_back(RandomText(random));
  return MakeGrid(columns, rows, [texts, columns](std::int64_t i, std::int64_t j) {
    return texts[static_cast<std::size_t>((j - 1) * columns + i - 1)];
  });
}

// Within isoliner's limits the engine gives the very bytes of ProcessGrid's
// level files after their first lines, for any frame and series of levels.
TEST(ContourLevelText, EqualsTheLevelFilesOfTheRun) {
  struct Case {
    const char* what;
    int columns;
    int rows;
    long double x0, dx, y0, dy;
    long double minimum, increment;
    int levels;
  };
  const Case cases[] = {
      {"a column at x = 0, rising levels", 9, 7, -2, 0.5L, 0.25L, 0.75L, -0.5L, 0.5L, 6},
      {"falling levels, negative steps", 12, 5, 3, -0.3L, 1, -0.1L, 2, -0.25L, 20},
      {"all levels equal", 6, 6, 0, 1, 0, 1, 0.5L, 0, 4},
      {"decimal steps far from zero", 30, 9, 1e5L, 0.1L, -4e3L, 1.0L / 3, -1.3L, 0.17L, 15},
      {"the widest row", 202, 3, -10, 0.1L, 0, 0.2L, -0.75L, 0.25L, 13},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TestGrid grid = RandomGrid(c.columns, c.rows, seed++);
    const GridFrame frame{ToReal6(c.x0), ToReal6(c.y0), ToReal6(c.dx), ToReal6(c.dy), c.columns, c.rows};
    const Real6 minimum = ToReal6(c.minimum);
    const Real6 increment = ToReal6(c.increment);
    const std::vector<std::string> files =
        ProcessGridPiece(grid, frame, 1, c.columns, 1, c.rows, minimum, increment, c.levels);
    std::size_t bytes = 0;
    for (const std::string& file : files) bytes += file.size();
    ASSERT_GT(bytes, 0u);
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const TextRun run = LevelText(frame, grid.z, EvenLevels(minimum, increment, c.levels), threads);
      EXPECT_EQ(run.end, EngineEnd::kWhole);
      for (int r = 0; r < c.levels; ++r) EXPECT_TRUE(run.levels[r] == files[r]) << "level " << r + 1;
    }
  }
}

// A grid wider than a row of the run and with more levels than its files,
// against ProcessGrid on every row of cells of every column chunk (nodes
// 1..202, 202..403, 403..404) and every group of 20 levels: the engine's
// text of a level is theirs row by row, each row's chunks from the left.
TEST(ContourLevelText, WideGridsAndManyLevelsAreTheRunsPiecesInOrder) {
  const TestGrid grid = RandomGrid(404, 4, 11);
  const GridFrame frame{ToReal6(-50), ToReal6(2), ToReal6(0.25L), ToReal6(-0.5L), 404, 4};
  const Real6 minimum = ToReal6(-1);
  const Real6 increment = ToReal6(0.125L);
  constexpr int kLevels = 23;
  std::vector<std::string> expected(kLevels);
  for (int j = 2; j <= 4; ++j) {
    for (const auto& [first, last] : {std::pair{1, 202}, {202, 403}, {403, 404}}) {
      for (int group = 0; group < kLevels; group += 20) {
        const int count = std::min(20, kLevels - group);
        const std::vector<std::string> piece =
            ProcessGridPiece(grid, frame, first, last, j - 1, j, Real6FromDouble(EvenLevel(minimum, increment, group)), increment, count);
        for (int r = 0; r < count; ++r) expected[group + r] += piece[r];
      }
    }
  }
  ASSERT_FALSE(expected[kLevels - 1].empty());
  for (const int threads : {1, 3}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const TextRun run = LevelText(frame, grid.z, EvenLevels(minimum, increment, kLevels), threads);
    EXPECT_EQ(run.end, EngineEnd::kWhole);
    for (int r = 0; r < kLevels; ++r) EXPECT_TRUE(run.levels[r] == expected[r]) << "level " << r + 1;
  }
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += kSegmentLineLength) lines.push_back(text.substr(at, kSegmentLineLength));
  std::sort(lines.begin(), lines.end());
  return lines;
}

// 203 columns, 32769 rows, 21 levels: beyond every limit of the run. Its
// segments equal those of the grid cut into four pieces within the limits
// (sharing the edge column 202 and row 16385), level by level; each column
// strip on its own equals its pieces byte for byte, rows in order.
TEST(ContourLevelText, BeyondEveryLimitTheSegmentsAreThoseOfThePieces) {
  constexpr std::int64_t kColumns = 203;
  constexpr std::int64_t kRows = 32769;
  constexpr int kLevels = 21;
  // Flat but for peaks, some on the cut column and row.
  const TestGrid grid = MakeGrid(kColumns, kRows, [](std::int64_t i, std::int64_t j) -> std::string {
    const bool peak = (i * 31 + j * 17) % 4999 == 0 || (i == 202 && j % 1500 == 7) || (j == 16385 && i % 40 == 3);
    return peak ? std::to_string((i + j) % 23) : "0";
  });
  const GridFrame frame{ToReal6(-8), ToReal6(-3), ToReal6(0.5L), ToReal6(0.25L), kColumns, kRows};
  const Real6 minimum = ToReal6(0.5L);
  const Real6 increment = kReal6One;
  const std::pair<std::int64_t, std::int64_t> strips[] = {{1, 202}, {202, 203}};
  const std::pair<std::int64_t, std::int64_t> bands[] = {{1, 16385}, {16385, kRows}};
  std::vector<std::string> wholeExpected(kLevels);
  for (const auto& [first, last] : strips) {
    std::vector<std::string> stripExpected(kLevels);
    for (const auto& [low, high] : bands) {
      for (int group = 0; group < kLevels; group += 20) {
        const int count = std::min(20, kLevels - group);
        const std::vector<std::string> piece = ProcessGridPiece(
            grid, frame, first, last, low, high, Real6FromDouble(EvenLevel(minimum, increment, group)), increment, count, {4, 32});
        for (int r = 0; r < count; ++r) stripExpected[group + r] += piece[r];
      }
    }
    const TestGrid strip = MakeGrid(last - first + 1, kRows, [&, first = first](std::int64_t i, std::int64_t j) {
      return grid.text(first + i - 1, j);
    });
    GridFrame stripFrame = frame;
    stripFrame.x0 = PieceOrigin(frame.x0, first, frame.dx);
    stripFrame.columns = strip.columns;
    const TextRun run = LevelText(stripFrame, strip.z, EvenLevels(minimum, increment, kLevels), 0);
    EXPECT_EQ(run.end, EngineEnd::kWhole);
    for (int r = 0; r < kLevels; ++r) {
      EXPECT_TRUE(run.levels[r] == stripExpected[r]) << "strip from " << first << ", level " << r + 1;
      wholeExpected[r] += stripExpected[r];
    }
  }
  ASSERT_FALSE(wholeExpected[kLevels - 1].empty());
  const TextRun run = LevelText(frame, grid.z, EvenLevels(minimum, increment, kLevels), 0);
  EXPECT_EQ(run.end, EngineEnd::kWhole);
  for (int r = 0; r < kLevels; ++r) {
    EXPECT_TRUE(SortedLines(run.levels[r]) == SortedLines(wholeExpected[r])) << "level " << r + 1;
  }
}

// A node without data takes every cell it is a corner of out of the text;
// the cells beside them are as they were.
TEST(ContourLevelText, CellsWithANodeWithoutDataGiveNothing) {
  // Node (1, 1) without data: of the two cells only the right-hand one is
  // left, which ProcessGrid gives for columns 2..3 alone.
  //   j = 2:   5   1   4
  //   j = 1:   -   0   2
  const TestGrid grid = MakeGrid(3, 2, [](std::int64_t i, std::int64_t j) -> std::string {
    const char* const rows[2][3] = {{"", "0", "2"}, {"5", "1", "4"}};
    return rows[j - 1][i - 1];
  });
  const GridFrame frame{kReal6Zero, kReal6Zero, kReal6One, kReal6One, 3, 2};
  const std::vector<double> levels = {0.5, 1, 1.5, 2.5, 4.5};
  const std::vector<std::string> right = ProcessGridPiece(grid, frame, 2, 3, 1, 2, ToReal6(0.5L), ToReal6(0.5L), 3);
  for (const int threads : {1, 2}) {
    const TextRun run = LevelText(frame, grid.z, levels, threads);
    EXPECT_EQ(run.end, EngineEnd::kWhole);
    EXPECT_EQ(run.levels[0], right[0]);
    EXPECT_EQ(run.levels[1], right[1]);
    EXPECT_EQ(run.levels[2], right[2]);
    EXPECT_FALSE(run.levels[0].empty());
    EXPECT_EQ(run.levels[4], "");  // 4.5: only the cell without data reaches it
  }
  // The node in the middle of a 3 x 3 grid is a corner of every cell; NaN
  // levels have no text either.
  TestGrid hole = RandomGrid(3, 3, 5);
  hole.z[4] = std::nan("");
  const TextRun run = LevelText({kReal6Zero, kReal6Zero, kReal6One, kReal6One, 3, 3}, hole.z,
                                {-1, -0.5, 0, 0.5, 1, 1.5, std::nan("")}, 2);
  EXPECT_EQ(run.end, EngineEnd::kWhole);
  for (const std::string& level : run.levels) EXPECT_EQ(level, "");
}

// A smooth surface over many rows and columns: every number of threads gives
// the bytes of one thread.
TEST(ContourLevelText, EveryNumberOfThreadsGivesTheSameBytes) {
  const TestGrid grid = MakeGrid(700, 260, [](std::int64_t i, std::int64_t j) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", std::sin(i * 0.013) * std::cos(j * 0.021) * 10);
    return std::string(text);
  });
  const GridFrame frame{ToReal6(100), ToReal6(-7), ToReal6(0.1L), ToReal6(0.3L), 700, 260};
  std::vector<double> levels;
  for (int r = 0; r < 45; ++r) levels.push_back(EvenLevel(ToReal6(-9.5L), ToReal6(0.43L), r));
  levels.push_back(levels[3]);  // a repeat
  const TextRun one = LevelText(frame, grid.z, levels, 1);
  ASSERT_EQ(one.end, EngineEnd::kWhole);
  for (const int threads : {2, 5, 16}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const TextRun run = LevelText(frame, grid.z, levels, threads);
    EXPECT_EQ(run.end, EngineEnd::kWhole);
    EXPECT_TRUE(run.levels == one.levels);
  }
  EXPECT_EQ(one.levels.back(), one.levels[3]);
  EXPECT_GT(one.levels[20].size(), 10000u);
}

struct Progress {
  int calls = 0;
  int stopAt = -1;  // the call that returns false, or -1
  std::int64_t last = -1;
  std::int64_t total = 0;
  bool backwards = false;
};

bool CountProgress(void* context, std::int64_t done, std::int64_t total) {
  Progress& p = *static_cast<Progress*>(context);
  p.backwards |= done < p.last || done > total;
  p.last = done;
  p.total = total;
  return p.calls++ != p.stopAt;
}

// Progress comes as the run goes and ends at its total; false from it stops
// the run before its work is done. A sink that fails stops it too.
TEST(ContourLevelText, ProgressStopsTheRunAndSoDoesAFailingSink) {
  // A plane in steps of 1/16: every level a straight line across it.
  constexpr std::int64_t kSide = 2000;
  std::vector<double> z;
  for (std::int64_t j = 1; j <= kSide; ++j) {
    for (std::int64_t i = 1; i <= kSide; ++i) z.push_back(static_cast<double>(i + 2 * j) * 0.0625);
  }
  const GridFrame frame{kReal6Zero, kReal6Zero, kReal6One, kReal6One, kSide, kSide};
  std::vector<double> levels;
  for (int r = 0; r < 100; ++r) levels.push_back(r * 3.5 + 0.25);
  const auto bytes = [](const TextRun& run) {
    std::size_t sum = 0;
    for (const std::string& level : run.levels) sum += level.size();
    return sum;
  };
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    Progress whole;
    const TextRun all = LevelText(frame, z, levels, threads, {&whole, CountProgress});
    EXPECT_EQ(all.end, EngineEnd::kWhole);
    EXPECT_FALSE(whole.backwards);
    EXPECT_GE(whole.calls, 2);
    EXPECT_EQ(whole.last, whole.total);

    Progress stop;
    stop.stopAt = 0;
    const TextRun stopped = LevelText(frame, z, levels, threads, {&stop, CountProgress});
    EXPECT_EQ(stopped.end, EngineEnd::kStopped);
    EXPECT_EQ(stop.calls, 1);
    EXPECT_LT(stop.last, stop.total);
    EXPECT_LT(bytes(stopped), bytes(all));
  }
  int appends = 0;
  const LevelTextSink failing{&appends, [](void* context, int, const char*, std::size_t) {
                                return ++*static_cast<int*>(context) < 3;
                              }};
  EXPECT_EQ(ContourLevelText(frame, z.data(), levels.data(), 100, 3, failing), EngineEnd::kSinkFailed);
  EXPECT_EQ(appends, 3);
}

TEST(ContourLevelText, WithoutMemoryTheRunEndsNoMemory) {
  const TestGrid grid = RandomGrid(300, 40, 3);
  const GridFrame frame{kReal6Zero, kReal6Zero, kReal6One, kReal6One, 300, 40};
  for (const int threads : {1, 3}) {
    allocationsLeft = 0;
    const RunAllocator before = SetRunAllocator(LimitedAllocator);
    const TextRun run = LevelText(frame, grid.z, {0, 0.5, 1}, threads);
    SetRunAllocator(before);
    EXPECT_EQ(run.end, EngineEnd::kNoMemory);
  }
}

TEST(LevelFileFirstLine, IsTheValueAtWidth16AndCrLf) {
  const std::pair<double, const char*> cases[] = {
      {EvenLevel(ToReal6(-1), ToReal6(0.25L), 4), " 0.0000000E+0000\r\n"},
      {EvenLevel(ToReal6(1), kReal6One, 2), " 3.0000000E+0000\r\n"},
      {-0.5, "-5.0000000E-0001\r\n"},
  };
  for (const auto& [level, text] : cases) {
    char line[18];
    LevelFileFirstLine(level, line);
    EXPECT_EQ(std::string(line, 18), text) << level;
  }
}

}  // namespace
