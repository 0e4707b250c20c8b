// The contour run over small grid files: level files byte for byte, row 23 of
// the screen, and every way the run ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "contour/cell.h"
#include "contour/contour.h"
#include "contour/run.h"
#include "contour/test/run_harness.h"
#include "contour/test/worked_example.h"
#include "numtext/numtext.h"
#include "syscalls/syscalls.h"
#include "testing/real6_testing.h"

namespace {

const std::string kLevelOne = " 1.0000000E+0000";

// The worked example: a header line, then one node a line, its value in
// column 3, row 1 first:
//   J = 2:   z 4   z 4
//   J = 1:   z 0   z 0
const std::string kWorkedGrid = Lines({"x y z", "1 1 0", "2 1 0", "1 2 4", "2 2 4"});

ContourJob WorkedSettings() {
  ContourJob s;
  s.InputFile = "grid.dat";
  s.OutputFile = "Output";
  s.DataColumn = 3;
  s.SkipLines = 1;
  s.GridsI = 2;
  s.GridsJ = 2;
  s.X0 = kReal6Zero;
  s.Y0 = kReal6Zero;
  s.Dx = kReal6One;
  s.Dy = kReal6One;
  s.Minimum = ToReal6(1);
  s.Increment = kReal6One;
  s.NumberOfLines = 1;
  s.Symmetrical = false;
  return s;
}

// Every test of the run, on one thread and on several.
class ProcessGridRun : public ::testing::TestWithParam<contour_rows::RunThreads> {
 protected:
  RunResult Run(const TempDir& dir, const ContourJob& settings, RunSetup setup = {}) const {
    setup.division = GetParam();
    return RunProcessGrid(dir, settings, setup);
  }
};
INSTANTIATE_TEST_SUITE_P(Divisions, ProcessGridRun, ::testing::ValuesIn(kRunDivisions), DivisionName);

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Runs that end regularly: the level files they leave and row 23.
struct RegularCase {
  const char* what;
  std::string grid;
  ContourJob settings;
  std::vector<std::pair<std::string, std::string>> files;  // every file the run leaves besides grid.dat
  std::string row23;
};

std::vector<RegularCase> RegularCases() {
  std::vector<RegularCase> cases;
  cases.push_back({"worked example",
                   kWorkedGrid,
                   WorkedSettings(),
                   {{"Output01.DAT", Lines(Join({kLevelOne}, kWorkedSegments))}},
                   "J =   2"});

  ContourJob mirrored = WorkedSettings();
  mirrored.Symmetrical = true;
  cases.push_back({"worked example mirrored",
                   kWorkedGrid,
                   mirrored,
                   {{"Output01.DAT", Lines(Join(Join({kLevelOne}, kWorkedSegments), kWorkedMirrorSegments))}},
                   "J =   2"});

  // Header lines are passed over whole, however long.
  cases.push_back({"header longer than 255 characters",
                   Lines({std::string(300, 'h'), "1 1 0", "2 1 0", "1 2 4", "2 2 4"}),
                   WorkedSettings(),
                   {{"Output01.DAT", Lines(Join({kLevelOne}, kWorkedSegments))}},
                   "J =   2"});

  // Levels 0, 1, 2 in files 01 to 03; with a single row (NJ = 1) there is no
  // cell, so the files hold their first lines only.
  ContourJob three = WorkedSettings();
  three.Minimum = kReal6Zero;
  three.NumberOfLines = 3;
  three.GridsJ = 1;
  cases.push_back({"three levels, one row (NJ = 1)",
                   kWorkedGrid,
                   three,
                   {{"Output01.DAT", Lines({" 0.0000000E+0000"})},
                    {"Output02.DAT", Lines({" 1.0000000E+0000"})},
                    {"Output03.DAT", Lines({" 2.0000000E+0000"})}},
                   "J =   1"});

  // NI = 1: one line a row, no cell; the row number still advances.
  ContourJob column = WorkedSettings();
  column.SkipLines = 0;
  column.DataColumn = 1;
  column.GridsI = 1;
  column.GridsJ = 3;
  cases.push_back(
      {"one node a row", Lines({"0", "4", "0"}), column, {{"Output01.DAT", Lines({kLevelOne})}}, "J =   3"});

  // A row number of four digits is written whole.
  ContourJob tall = column;
  tall.GridsJ = 1000;
  std::string zeros;
  for (int k = 0; k < 1000; ++k) zeros += "0\r\n";
  cases.push_back({"four-digit row number", zeros, tall, {{"Output01.DAT", Lines({kLevelOne})}}, "J = 1000"});

  // An empty base: the level number and ".DAT" alone.
  ContourJob unnamed = WorkedSettings();
  unnamed.OutputFile = "";
  cases.push_back({"empty output base",
                   kWorkedGrid,
                   unnamed,
                   {{"01.DAT", Lines(Join({kLevelOne}, kWorkedSegments))}},
                   "J =   2"});

  // The file is named by the first 79 characters of the level file name.
  ContourJob longName = WorkedSettings();
  longName.OutputFile = std::string(77, 'a');
  cases.push_back({"name cut to 79 characters",
                   kWorkedGrid,
                   longName,
                   {{std::string(77, 'a') + "01", Lines(Join({kLevelOne}, kWorkedSegments))}},
                   "J =   2"});
  return cases;
}

TEST_P(ProcessGridRun, RegularRuns) {
  for (const RegularCase& c : RegularCases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", c.grid);
    const RunResult run = Run(dir, c.settings);
    EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Regular)) << run.output;
    EXPECT_EQ(run.Row(23), c.row23);
    std::set<std::string> expectedNames = {"grid.dat"};
    for (const auto& [name, bytes] : c.files) {
      expectedNames.insert(name);
      EXPECT_EQ(dir.Read(name), bytes) << name;
    }
    EXPECT_EQ(dir.Names(), expectedNames);
  }
}

TEST_P(ProcessGridRun, FirstRowClearsFifteenColumnsOfRow23) {
  TempDir dir;
  ContourJob s = WorkedSettings();
  s.GridsJ = 1;
  dir.Write("grid.dat", kWorkedGrid);
  const RunResult run = Run(dir, s);
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Regular));
  // Over a row 23 full of text: columns 1 to 15 blanked, the rest kept.
  const std::string before = "\x1b[23;1H" + std::string(20, 'X');
  EXPECT_EQ(ScreenModel(before + run.screen).Row(23), "J =   1        XXXXX");
}

TEST_P(ProcessGridRun, WithoutLevelsTheGridIsStillReadThrough) {
  // The last node line cannot be read: its message shows that it was reached.
  TempDir dir;
  ContourJob s = WorkedSettings();
  s.SkipLines = 0;
  s.DataColumn = 1;
  s.NumberOfLines = 0;
  dir.Write("grid.dat", Lines({"0", "0", "0", "1,5"}));
  const RunResult run = Run(dir, s, {.keys = "\r"});
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Regular));
  EXPECT_EQ(run.Row(23), "File read error !");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"grid.dat"});
}

TEST_P(ProcessGridRun, UnreadableNodeIsReportedAndTheRunGoesOn) {
  // '1,5' is one token that does not convert: node (2,1) takes 0, the message
  // waits for Return, and the rest of that line (its line end) is node (1,2),
  // which takes 0; node (2,2) is the next line, 4. The last line is never read.
  TempDir dir;
  ContourJob s = WorkedSettings();
  s.SkipLines = 0;
  s.DataColumn = 1;
  dir.Write("grid.dat", Lines({"0", "1,5", "4", "4"}));
  // The cell (1,1,0) (2,1,0) (2,2,4) (1,2,0): centre (1.5, 1.5, 1) on the level.
  const std::string centre = " 1.5000000E+0000  1.5000000E+0000 ";
  const std::string expected =
      Lines({kLevelOne, centre + centre, " 2.0000000E+0000  1.2500000E+0000 " + centre,
             " 1.2500000E+0000  2.0000000E+0000 " + centre, centre + centre});

  const RunResult run = Run(dir, s, {.keys = "\r"});
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Regular));
  EXPECT_EQ(dir.Read("Output01.DAT"), expected);
  // The message is written over by the next row number, not cleared.
  EXPECT_NE(run.screen.find("File read error !"), std::string::npos);
  EXPECT_EQ(run.Row(23), "J =   2ad error !");

  // Without a Return the run stays at the message, and the console ends the
  // program when the keys run out.
  const RunResult waiting = Run(dir, s, {.keys = ""});
  EXPECT_EQ(waiting.exitCode, 255);
  EXPECT_EQ(waiting.Row(23).rfind("File read error !", 0), 0u) << waiting.Row(23);
}

struct OpenErrorCase {
  const char* what;
  bool writeGrid;
  const char* directory;  // made in the run's folder first, or nullptr
  int pendingError;
  std::vector<std::pair<std::string, std::string>> files;
};

TEST_P(ProcessGridRun, OpenErrors) {
  const OpenErrorCase cases[] = {
      // Both level files are still created, but their first lines are not
      // written while the error is pending.
      {"missing grid file", false, nullptr, 0, {{"Output01.DAT", ""}, {"Output02.DAT", ""}}},
      // Level 1 was created with its first line and keeps it.
      {"level file cannot be created", true, "Output02.DAT", 0, {{"Output01.DAT", Lines({kLevelOne})}}},
      // An error the settings file left pending.
      {"error pending before the run", true, nullptr, 101, {{"Output01.DAT", ""}, {"Output02.DAT", ""}}},
  };
  for (const OpenErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.writeGrid) dir.Write("grid.dat", kWorkedGrid);
    if (c.directory != nullptr) {
      ASSERT_EQ(mkdir((dir / c.directory).c_str(), 0755), 0);
    }
    ContourJob s = WorkedSettings();
    s.NumberOfLines = 2;
    const RunResult run = Run(dir, s, {.keys = "\r", .pendingError = c.pendingError});
    EXPECT_EQ(run.exitCode, ExitFor(RunEnd::OpenError)) << run.output;
    EXPECT_EQ(run.Row(23), "File open error !");
    EXPECT_EQ(run.screen.find("J ="), std::string::npos);
    for (const auto& [name, bytes] : c.files) EXPECT_EQ(dir.Read(name), bytes) << name;

    const RunResult waiting = Run(dir, s, {.keys = "", .pendingError = c.pendingError});
    EXPECT_EQ(waiting.exitCode, 255);
  }
}

// A level file name made a link to the grid after the run looked at the
// names (the open finds the grid), or a level file that another run holds
// locked: the run ends before it empties any level file, so every file is
// as it was, and it stops at that file.
int LinkingOpen(const char* path, int flags, mode_t mode) {
  if ((flags & O_CREAT) != 0 && std::strcmp(path, "Output02.DAT") == 0) {
    unlink(path);
    symlink("grid.dat", path);
  }
  return SystemFileCalls().open(path, flags, mode);
}

TEST_P(ProcessGridRun, ALevelFileHeldElsewhereOrBecomeTheGridLeavesEveryFileAsItWas) {
  const struct {
    const char* what;
    bool link;  // else locked
    RunEnd end;
    const char* row23;
  } cases[] = {
      {"level file 2 locked by another run", false, RunEnd::OpenError, "File open error !"},
      {"level file 2 made a link to the grid", true, RunEnd::Refused, "Output file is the input file !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", kWorkedGrid);
    dir.Write("Output01.DAT", "old 1\r\n");
    dir.Write("Output02.DAT", "old 2\r\n");
    ContourJob s = WorkedSettings();
    s.NumberOfLines = 3;
    const int other = open((dir / "Output02.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(other, c.link ? LOCK_UN : LOCK_EX | LOCK_NB), 0);
    if (c.link) FileCallsInUse().open = LinkingOpen;  // the forked run inherits it
    const RunResult run = Run(dir, s, {.keys = "\r"});
    FileCallsInUse() = SystemFileCalls();
    close(other);
    EXPECT_EQ(run.exitCode, ExitFor(c.end)) << run.output;
    EXPECT_EQ(run.Row(23), c.row23);
    EXPECT_EQ(dir.Read("grid.dat"), kWorkedGrid);
    EXPECT_EQ(dir.Read("Output01.DAT"), "old 1\r\n");
    if (!c.link) {
      EXPECT_EQ(dir.Read("Output02.DAT"), "old 2\r\n");
    }
    EXPECT_FALSE(dir.Exists("Output03.DAT"));
  }
}

struct RefusalCase {
  const char* what;
  int gridsI;
  int lines;
  const char* message;
};

TEST_P(ProcessGridRun, SettingsBeyondTheCapacitiesAreRefusedBeforeAnyFile) {
  const RefusalCase cases[] = {
      {"no node a row", 0, 1, "Grids I must be 1 to 202 !"},
      {"negative nodes a row", -3, 1, "Grids I must be 1 to 202 !"},
      {"one node more than the row buffer", 203, 1, "Grids I must be 1 to 202 !"},
      {"negative number of levels", 2, -1, "Number of Lines must be 0 to 20 !"},
      {"one level more than the file slots", 2, 21, "Number of Lines must be 0 to 20 !"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", kWorkedGrid);
    ContourJob s = WorkedSettings();
    s.GridsI = static_cast<std::int16_t>(c.gridsI);
    s.NumberOfLines = static_cast<std::int16_t>(c.lines);
    const RunResult run = Run(dir, s, {.keys = "\r"});
    EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Refused));
    EXPECT_EQ(run.Row(23), c.message);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"grid.dat"});

    const RunResult waiting = Run(dir, s, {.keys = ""});
    EXPECT_EQ(waiting.exitCode, 255);
  }
}

TEST_P(ProcessGridRun, RefusalReportsAnErrorPendingFromBefore) {
  TempDir dir;
  dir.Write("grid.dat", kWorkedGrid);
  ContourJob s = WorkedSettings();
  s.GridsI = 300;
  const RunResult run = Run(dir, s, {.keys = "\r", .pendingError = 101});
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::OpenError));
  EXPECT_EQ(run.Row(23), "File open error !");
  EXPECT_EQ(dir.Names(), std::set<std::string>{"grid.dat"});
}

TEST_P(ProcessGridRun, AtTheLimitsOfTheCapacitiesTheRunGoesAhead) {
  TempDir dir;
  std::string grid;
  for (int k = 0; k < 2 * 202; ++k) grid += "0\r\n";
  dir.Write("grid.dat", grid);
  ContourJob s = WorkedSettings();
  s.SkipLines = 0;
  s.DataColumn = 1;
  s.GridsI = 202;
  s.NumberOfLines = 20;
  const RunResult run = Run(dir, s);
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::Regular));
  EXPECT_EQ(dir.Read("Output20.DAT"), Lines({" 2.0000000E+0001"}));
  EXPECT_EQ(dir.Names().size(), 21u);
}

// A checkerboard of 0 and 1 (DataColumn 1): at level 0.5 every triangle of
// every cell gives a line, 4 a cell, 280 bytes.
std::string Checkerboard(int nodes, int rows) {
  std::string grid;
  for (int j = 1; j <= rows; ++j) {
    for (int i = 1; i <= nodes; ++i) grid += (i + j) % 2 == 0 ? "0\r\n" : "1\r\n";
  }
  return grid;
}

ContourJob CheckerboardSettings() {
  ContourJob s = WorkedSettings();
  s.SkipLines = 0;
  s.DataColumn = 1;
  s.GridsI = 202;
  s.GridsJ = 4;  // 603 cells, about 165 KiB of segment lines
  s.Minimum = ToReal6(0.5L);
  return s;
}

TEST_P(ProcessGridRun, WriteFailureDuringTheRowsKeepsWholeLines) {
  TempDir full;
  full.Write("grid.dat", Checkerboard(202, 4));
  const RunResult complete = Run(full, CheckerboardSettings());
  ASSERT_EQ(complete.exitCode, ExitFor(RunEnd::Regular));
  const std::string all = full.Read("Output01.DAT");
  ASSERT_EQ(all.size(), 18u + 603u * 4u * 70u);

  // The second write (of up to 128 KiB, after the first 32 KiB) goes beyond
  // the limit: part of it is written, then the write fails.
  constexpr long kLimit = 40000;
  TempDir dir;
  dir.Write("grid.dat", Checkerboard(202, 4));
  const RunResult run = Run(dir, CheckerboardSettings(), {.keys = "\r", .fileSizeLimit = kLimit});
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::WriteError)) << run.output;
  EXPECT_EQ(run.Row(23), "File write error !");
  const std::string kept = dir.Read("Output01.DAT");
  EXPECT_EQ(kept.size(), 18u + (kLimit - 18) / 70 * 70);
  EXPECT_EQ(all.compare(0, kept.size(), kept), 0);
}

TEST_P(ProcessGridRun, WriteFailureOnAFullDevice) {
  TempDir dir;
  dir.Write("grid.dat", Checkerboard(202, 4));
  ASSERT_EQ(symlink("/dev/full", (dir / "Output01.DAT").c_str()), 0);
  const RunResult run = Run(dir, CheckerboardSettings(), {.keys = "\r"});
  EXPECT_EQ(run.exitCode, ExitFor(RunEnd::WriteError)) << run.output;
  EXPECT_EQ(run.Row(23), "File write error !");
}

// The run-time error stop: its message ends what the program wrote (with the
// console attached, its standard output is the screen), its number is the
// exit code. Returns row 23 as it stood before the message.
std::string ExpectRuntimeError(const RunResult& run, int code) {
  EXPECT_EQ(run.exitCode, code) << run.screen;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "Runtime error %03d at ", code);
  const std::size_t at = run.screen.rfind(prefix);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no run-time error message in " << run.screen << run.output;
    return {};
  }
  // "XXXX:XXXX." and the line end follow the prefix.
  const std::string place = run.screen.substr(at + std::strlen(prefix));
  EXPECT_EQ(place.size(), 12u) << place;
  EXPECT_EQ(place.substr(4, 1), ":");
  EXPECT_EQ(place.substr(9), ".\r\n");
  return ScreenModel(run.screen.substr(0, at)).Row(23);
}

TEST_P(ProcessGridRun, FailingCloseIsARuntimeErrorStop) {
  // The whole small level file waits in its buffer until the close.
  TempDir dir;
  dir.Write("grid.dat", kWorkedGrid);
  ASSERT_EQ(symlink("/dev/full", (dir / "Output01.DAT").c_str()), 0);
  const RunResult run = Run(dir, WorkedSettings());
  EXPECT_EQ(ExpectRuntimeError(run, 101), "J =   2");
}

TEST_P(ProcessGridRun, FailingHeaderReadIsARuntimeErrorStop) {
  // /proc/self/mem opens for reading, but reading at its start fails (EIO).
  TempDir dir;
  ContourJob s = WorkedSettings();
  s.InputFile = "/proc/self/mem";
  const RunResult run = Run(dir, s);
  EXPECT_EQ(ExpectRuntimeError(run, 100), "");  // stopped before the first row number
}

TEST_P(ProcessGridRun, NoMemoryIsARuntimeErrorStop) {
  // The run allocates the grid reader, the level files, the columns'
  // coordinates and the row buffer, in this order.
  struct Case {
    const char* what;
    int allocations;
    const char* row23;
  };
  const Case cases[] = {
      {"no memory for the files", 0, ""},
      {"no memory for the row buffer", 3, "J =   1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", kWorkedGrid);
    allocationsLeft = c.allocations;
    RunSetup setup;
    setup.allocator = LimitedAllocator;
    const RunResult run = Run(dir, WorkedSettings(), setup);
    EXPECT_EQ(ExpectRuntimeError(run, 203), c.row23);
  }
}

// A random grid whose values and levels meet exactly (node values 0, 0.5,
// 1, ... and levels on the same steps, others at random), with a column at
// x = 0: the run's level files equal, byte for byte, those built with
// CellSegments called for every cell and every level.
TEST_P(ProcessGridRun, SameBytesAsCellSegmentsOnEveryCell) {
  constexpr int kNodes = 9;
  constexpr int kRows = 7;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> step(-2, 4);
  std::uniform_real_distribution<double> wide(-1, 2);
  std::vector<std::string> texts;
  for (int k = 0; k < kNodes * kRows; ++k) {
    char text[32];
    if (k % 3 == 0) {
      std::snprintf(text, sizeof text, "% .9E", wide(random));
    } else {
      std::snprintf(text, sizeof text, "%g", step(random) * 0.5);
    }
    texts.push_back(text);
  }
  // Levels rising, falling (the run takes them in its own order of values,
  // but every file gets its own lines in cell order) and all equal.
  struct LevelsRow {
    const char* what;
    long double minimum;
    long double increment;
  };
  const LevelsRow levelRows[] = {{"rising", -0.5L, 0.5L}, {"falling", 2, -0.5L}, {"equal", 0.5L, 0}};
  for (const LevelsRow& levels : levelRows) {
    for (bool mirror : {false, true}) {
      SCOPED_TRACE(std::string(levels.what) + (mirror ? ", mirrored" : ", as given"));
      ContourJob s = WorkedSettings();
      s.SkipLines = 0;
      s.DataColumn = 2;
      s.GridsI = kNodes;
      s.GridsJ = kRows;
      s.X0 = ToReal6(-2);
      s.Dx = ToReal6(0.5L);  // node 4 at x = 0
      s.Y0 = ToReal6(0.25L);
      s.Dy = ToReal6(0.75L);
      s.Minimum = ToReal6(levels.minimum);
      s.Increment = ToReal6(levels.increment);
      s.NumberOfLines = 6;
      s.Symmetrical = mirror;
      TempDir dir;
      std::string grid;
      for (const std::string& text : texts) grid += "7 " + text + " 7\r\n";
      dir.Write("grid.dat", grid);
      const RunResult run = Run(dir, s);
      ASSERT_EQ(run.exitCode, ExitFor(RunEnd::Regular)) << run.screen;

      auto node = [&](int i, int j) {
        const long double x = FromReal6(s.X0) + static_cast<long double>(i) * FromReal6(s.Dx);
        const long double y = FromReal6(s.Y0) + static_cast<long double>(j) * FromReal6(s.Dy);
        const RealParse z = ParseReal(texts[static_cast<std::size_t>((j - 1) * kNodes + (i - 1))]);
        return GridPoint{ToReal6(x), ToReal6(y), ToReal6(z.value)};
      };
      TempDir reference;
      long segmentBytes = 0;
      for (int r = 1; r <= s.NumberOfLines; ++r) {
        const Real6 level = ToReal6(FromReal6(s.Minimum) + (r - 1) * FromReal6(s.Increment));
        TextWriter file;
        file.Create(reference / "level");
        file.WriteReal(FromReal6(level), 16);
        file.WriteLineEnd();
        for (int j = 2; j <= kRows; ++j) {
          for (int i = 2; i <= kNodes; ++i) {
            CellSegments(node(i - 1, j - 1), node(i, j - 1), node(i, j), node(i - 1, j), level, file, mirror);
          }
        }
        file.Close();
        ASSERT_EQ(CollectIoError(), 0);
        const std::string expected = reference.Read("level");
        segmentBytes += static_cast<long>(expected.size()) - 18;
        EXPECT_EQ(dir.Read(LevelFileName(s, static_cast<std::int16_t>(r))), expected) << "level " << r;
      }
      EXPECT_GT(segmentBytes, 0);
    }
  }
}

struct NodeCase {
  const char* what;
  std::string file;
  int dataColumn;
  long double first;   // the first node's value
  long double second;  // the next node's
};

TEST(ReadGridValue, Cases) {
  const std::string line = "0.2 0.4 1.5\r\n9\r\n";
  const NodeCase cases[] = {
      {"third number", line, 3, 1.5L, 9},
      {"first number", line, 1, 0.2L, 9},
      {"fewer numbers than the column", line, 4, 0, 9},
      {"column 0", line, 0, 0, 9},
      {"negative column", line, -1, 0, 9},
      {"tabs separate", "0.2\t0.4\t1.5\r\n9\r\n", 2, 0.4L, 9},
      {"empty line", "\r\n9\r\n", 1, 0, 9},
      {"end of the file", "", 1, 0, 0},
      {"byte 26 ends the file",
       "1.5\x1a"
       "9\r\n",
       1, 1.5L, 0},
      // A blank before the line end: the next line continues the node line.
      {"blank at the line end", "0.2 0.4 \r\n1.5\r\n9\r\n", 3, 1.5L, 9},
      // Only a carriage return ends a line.
      {"lone line feed", "1 2 3\n4\r\n9\r\n", 4, 4, 9},
  };
  for (const NodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", c.file);
    TextReader grid;
    grid.Open(dir / "grid.dat");
    const Real6 first = ReadGridValue(grid, static_cast<std::int16_t>(c.dataColumn));
    const Real6 second = ReadGridValue(grid, 1);
    EXPECT_EQ(PendingIoError(), 0);
    EXPECT_TRUE(SameReal6(first, ToReal6(c.first))) << FormatReal(FromReal6(first), 23);
    EXPECT_TRUE(SameReal6(second, ToReal6(c.second))) << FormatReal(FromReal6(second), 23);
  }
}

TEST(LevelSuffix, TwoCharacters) {
  const std::pair<int, const char*> cases[] = {
      {1, "01"},
      {7, "07"},
      {9, "09"},
      {10, "10"},
      {20, "20"},
      {99, "99"},
      // Beyond the 20 levels: the second and third digits.
      {100, "10"},
      {123, "12"},
  };
  for (const auto& [r, suffix] : cases) {
    SCOPED_TRACE(r);
    EXPECT_EQ(LevelSuffix(static_cast<std::int16_t>(r)), suffix);
  }
}

TEST(LevelFileName, BaseSuffixAndExtension) {
  ContourJob s;
  s.OutputFile = "Output";
  EXPECT_EQ(LevelFileName(s, 3), "Output03.DAT");
  s.OutputFile = std::string(80, 'b');
  EXPECT_EQ(LevelFileName(s, 12), std::string(80, 'b') + "12.DAT");
}

}  // namespace
