// The run on several threads against the run on one: on grids and
// divisions made to put block edges where they matter (a block boundary at
// every row, at one row, at a node that cannot be read, at a failing write,
// before the last row, a block whose storage fills up), every level file
// byte for byte, row 23 and how the run ended.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "contour/contour.h"
#include "contour/pipeline.h"
#include "contour/test/run_harness.h"

namespace {

using contour_rows::RunThreads;

constexpr RunThreads kOneThread = {1, 32};

// nodes x rows values in [0, 10), one a line (DataColumn 1). Most lines in
// one shape ("d.ddd"), which the reader learns and takes on its fast path;
// every seventh in a shape of its own, which takes the general path. The
// nodes named in bad (row, node, counted from 1) are read from a line whose
// number does not convert, each a "File read error !"; the line end left
// after it is the next node's (0).
std::string RandomGrid(int nodes, int rows, std::vector<std::pair<int, int>> bad = {}) {
  std::mt19937 random(static_cast<unsigned>(nodes * 1000 + rows));
  std::uniform_int_distribution<int> thousandths(0, 9999);
  std::string grid;
  bool leftOver = false;
  for (int j = 1; j <= rows; ++j) {
    for (int i = 1; i <= nodes; ++i) {
      const int v = thousandths(random);
      char line[32];
      if (leftOver) {
        line[0] = '\0';
        leftOver = false;
      } else if (std::find(bad.begin(), bad.end(), std::make_pair(j, i)) != bad.end()) {
        std::snprintf(line, sizeof line, "1,5\r\n");
        leftOver = true;
      } else if ((i + j) % 7 == 0) {
        std::snprintf(line, sizeof line, " %d.%02dE+00\r\n", v / 1000, v % 1000 / 10);
      } else {
        std::snprintf(line, sizeof line, "%d.%03d\r\n", v / 1000, v % 1000);
      }
      grid += line;
    }
  }
  return grid;
}

// 20 levels from 0.25 step 0.5: a cell reaches several of them.
ContourJob GridSettings(int nodes, int rows, bool mirror) {
  ContourJob s;
  s.InputFile = "grid.dat";
  s.OutputFile = "Out";
  s.DataColumn = 1;
  s.SkipLines = 0;
  s.GridsI = static_cast<std::int16_t>(nodes);
  s.GridsJ = static_cast<std::int16_t>(rows);
  s.X0 = ToReal6(-3);
  s.Y0 = kReal6Zero;
  s.Dx = ToReal6(0.25L);
  s.Dy = ToReal6(0.5L);
  s.Minimum = ToReal6(0.25L);
  s.Increment = ToReal6(0.5L);
  s.NumberOfLines = 20;
  s.Symmetrical = mirror;
  return s;
}

struct Outcome {
  int exitCode;
  std::string row23;
  std::vector<std::string> files;  // every level file, in level order
};

Outcome RunDivided(const std::string& grid, const ContourJob& s, RunSetup setup, RunThreads division) {
  TempDir dir;
  dir.Write("grid.dat", grid);
  setup.division = division;
  const RunResult run = RunProcessGrid(dir, s, setup);
  Outcome outcome{run.exitCode, run.Row(23), {}};
  for (int r = 1; r <= s.NumberOfLines; ++r) {
    outcome.files.push_back(dir.Read(LevelFileName(s, static_cast<std::int16_t>(r))));
  }
  return outcome;
}

struct Case {
  const char* what;
  std::string grid;
  ContourJob settings;
  RunSetup setup;
  std::vector<RunThreads> divisions;
};

std::vector<Case> Cases() {
  // 202 nodes: a row's lines at all levels take about 800 KiB mirrored, so
  // a block of more than one row fills its storage (1 MiB) and is written
  // in parts.
  const std::string dense = RandomGrid(202, 8);
  // A grid whose unreadable lines sit at block edges with 4 rows a block
  // (blocks of rows 2-5, 6-9, 10-12): the first node after row 1, the first
  // node of a block, the last node of a block, the last node of the grid.
  const std::string unreadable = RandomGrid(40, 12, {{2, 1}, {6, 1}, {9, 40}, {12, 40}});
  std::vector<Case> cases;
  cases.push_back({"dense, mirrored",
                   dense,
                   GridSettings(202, 8, true),
                   {},
                   {{3, 1}, {4, 4}, {2, 32}, {4, 32}, {5, 6}}});
  cases.push_back({"dense, falling levels", dense, [] {
                     ContourJob s = GridSettings(202, 8, false);
                     s.Minimum = ToReal6(9.75L);
                     s.Increment = ToReal6(-0.5L);
                     return s;
                   }(),
                   {}, {{3, 1}, {4, 3}}});
  cases.push_back({"unreadable nodes at block edges",
                   unreadable,
                   GridSettings(40, 12, false),
                   {.keys = "\r\r\r\r"},
                   {{3, 1}, {4, 4}, {4, 32}}});
  cases.push_back({"unreadable node, no Return typed: the program ends at its message",
                   RandomGrid(40, 12, {{9, 40}}),
                   GridSettings(40, 12, false),
                   {.keys = ""},
                   {{4, 4}}});
  // The size limit is met at the second write of a file (after its first
  // 32 KiB), at a later one, in the last rows, and in the last writes at the
  // close; a block edge lies at every row or every few.
  const std::pair<long, const char*> limits[] = {{40000, "write failure at the second write"},
                                                 {200000, "write failure at a later write"},
                                                 {300000, "write failure in the last rows"},
                                                 {400000, "write failure at the close"}};
  for (const auto& [limit, what] : limits) {
    RunSetup setup;
    setup.keys = "\r";
    setup.fileSizeLimit = limit;
    cases.push_back({what, dense, GridSettings(202, 8, true), setup, {{3, 1}, {4, 3}, {4, 32}}});
  }
  return cases;
}

TEST(ThreadedRun, WritesWhatTheRunOnOneThreadWrites) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    const Outcome reference = RunDivided(c.grid, c.settings, c.setup, kOneThread);
    std::size_t lines = 0;
    for (const std::string& file : reference.files) lines += file.size() > 18 ? file.size() - 18 : 0;
    ASSERT_GT(lines, 0u) << "the case writes segment lines";
    for (const RunThreads& division : c.divisions) {
      SCOPED_TRACE(std::to_string(division.threads) + " threads, " + std::to_string(division.blockRows) +
                   " rows a block");
      const Outcome threaded = RunDivided(c.grid, c.settings, c.setup, division);
      EXPECT_EQ(threaded.exitCode, reference.exitCode);
      EXPECT_EQ(threaded.row23, reference.row23);
      for (std::size_t r = 0; r < reference.files.size(); ++r) {
        EXPECT_TRUE(threaded.files[r] == reference.files[r])
            << "level " << r + 1 << ": " << threaded.files[r].size() << " bytes, on one thread "
            << reference.files[r].size();
      }
    }
  }
}

// The ends the cases above meet, so that they are known to be met.
TEST(ThreadedRun, TheCasesMeetTheirEnds) {
  const std::vector<Case> cases = Cases();
  const Outcome unreadable = RunDivided(cases[2].grid, cases[2].settings, cases[2].setup, {4, 4});
  EXPECT_EQ(unreadable.exitCode, ExitFor(RunEnd::Regular));
  EXPECT_EQ(unreadable.row23, "File read error !");  // the grid's last node
  const Outcome waiting = RunDivided(cases[3].grid, cases[3].settings, cases[3].setup, {4, 4});
  EXPECT_EQ(waiting.exitCode, 255);
  EXPECT_EQ(waiting.row23.rfind("File read error !", 0), 0u) << waiting.row23;
  for (std::size_t k = 4; k + 1 < cases.size(); ++k) {
    const Outcome failed = RunDivided(cases[k].grid, cases[k].settings, cases[k].setup, {4, 3});
    EXPECT_EQ(failed.exitCode, ExitFor(RunEnd::WriteError)) << cases[k].what;
    EXPECT_EQ(failed.row23, "File write error !");
  }
  const Outcome closing = RunDivided(cases.back().grid, cases.back().settings, cases.back().setup, {4, 3});
  EXPECT_EQ(closing.exitCode, kErrorDiskWrite);  // the run-time error stop of a failing close
}

// A file size limit with SIGXFSZ at its default ends the run by the signal,
// in the middle of a write of up to 128 KiB that the kernel carried out up
// to the limit. Whichever thread wrote, the file keeps every line that
// reached it whole, and every other file is the one-thread run's.
TEST(ThreadedRun, AFileSizeLimitThatEndsTheRunCutsAsOneThreadDoes) {
  const std::string dense = RandomGrid(202, 8);
  const ContourJob s = GridSettings(202, 8, true);
  constexpr std::size_t kLevelLine = 18;
  constexpr std::size_t kSegmentLine = 70;
  // Inside the second write (after the first 32 KiB), the third and the fourth.
  for (const long limit : {100000L, 200000L, 300000L}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    RunSetup setup;
    setup.fileSizeLimit = limit;
    setup.sizeLimitSignals = true;
    const Outcome reference = RunDivided(dense, s, setup, kOneThread);
    EXPECT_EQ(reference.exitCode, 128 + SIGXFSZ);
    const std::size_t reached = kLevelLine + (static_cast<std::size_t>(limit) - kLevelLine) / kSegmentLine * kSegmentLine;
    std::size_t largest = 0;
    for (const std::string& file : reference.files) {
      EXPECT_TRUE(file.empty() || (file.size() - kLevelLine) % kSegmentLine == 0) << file.size();
      largest = std::max(largest, file.size());
    }
    EXPECT_EQ(largest, reached) << "the file that met the limit keeps every whole line written to it";
    for (const RunThreads& division : {RunThreads{3, 1}, RunThreads{4, 3}, RunThreads{4, 32}}) {
      SCOPED_TRACE(std::to_string(division.threads) + " threads, " + std::to_string(division.blockRows) +
                   " rows a block");
      const Outcome threaded = RunDivided(dense, s, setup, division);
      EXPECT_EQ(threaded.exitCode, reference.exitCode);
      for (std::size_t r = 0; r < reference.files.size(); ++r) {
        EXPECT_TRUE(threaded.files[r] == reference.files[r])
            << "level " << r + 1 << ": " << threaded.files[r].size() << " bytes, on one thread "
            << reference.files[r].size();
      }
    }
  }
}

// Without memory for the blocks (the grid reader, the level files, the
// columns and the two rows come first) the run goes on on its own thread.
TEST(ThreadedRun, WithoutMemoryForTheBlocksTheRunTakesOneThread) {
  const std::string grid = RandomGrid(30, 6);
  const ContourJob s = GridSettings(30, 6, false);
  const Outcome reference = RunDivided(grid, s, {}, kOneThread);
  allocationsLeft = 5;
  RunSetup setup;
  setup.allocator = LimitedAllocator;
  const Outcome threaded = RunDivided(grid, s, setup, {4, 2});
  EXPECT_EQ(threaded.exitCode, ExitFor(RunEnd::Regular));
  EXPECT_EQ(threaded.files, reference.files);
}

}  // namespace
