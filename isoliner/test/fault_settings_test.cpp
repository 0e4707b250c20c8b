// Settings at and beyond their limits, read from the settings file by the
// real program under isohost: every row ends clearly (a refusal on row 23, or
// a run to its end), within the time allowed, with whole level files, and
// registers exactly what it wrote.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "testing/host_run.h"

namespace {

const std::string kGridsIRefused = "Grids I must be 1 to 202 !";
const std::string kLinesRefused = "Number of Lines must be 0 to 20 !";
const std::string kNameRefused = "Output file name too long !";

// A grid of 4 x 3 nodes, (I * J) mod 3, crossed by both levels.
std::string SmallGrid() {
  std::string grid;
  for (int j = 1; j <= 3; ++j) {
    for (int i = 1; i <= 4; ++i) grid += std::to_string(i * j % 3) + "\r\n";
  }
  return grid;
}

// Two levels, 0.5 and 1.5, over the small grid.
std::vector<std::pair<SettingsLine, std::string>> Base() {
  return {{kInputFileLine, "grid.dat"},
          {kOutputFileLine, "Out"},
          {kGridsILine, "4"},
          {kGridsJLine, "3"},
          {kMinimumLine, " 5.00000000000000E-0001"},
          {kNumberOfLinesLine, "2"}};
}

const std::string kFirstLines[] = {" 5.0000000E-0001\r\n", " 1.5000000E+0000\r\n"};

// count bytes taken in turn from 1 to 255, leaving out those a settings
// line cannot hold (CR ends it, 26 ends the file) and those no file name
// can (0, '/'), starting from first.
std::string NameBytes(int first, int count) {
  std::string name;
  for (int b = first; static_cast<int>(name.size()) < count; b = b == 255 ? 1 : b + 1) {
    if (b != 13 && b != 26 && b != '/') name += static_cast<char>(b);
  }
  return name;
}

enum class Files {
  kNone,        // no level file made
  kFirstLines,  // each level file holds its level line only
  kSegments,    // level lines and segment lines
};

struct Case {
  const char* what;
  std::vector<std::pair<SettingsLine, std::string>> changes;
  std::string row23;
  Files files;
  std::vector<std::string> names;  // the level files, in level order
  std::vector<std::string> levelLines = {kFirstLines[0], kFirstLines[1]};  // with Files::kFirstLines
};

std::vector<std::string> OutNames() { return {"Out01.DAT", "Out02.DAT"}; }

std::vector<Case> Cases() {
  const std::string long80 = NameBytes(1, 80);
  const std::string high80 = NameBytes(128, 80);
  const std::string base77 = std::string(77, 'b');
  return {
      // Nodes a row: 1 to 202, the row buffer's slots.
      {"GridsI -32768", {{kGridsILine, "-32768"}}, kGridsIRefused, Files::kNone, {}},
      {"GridsI 0", {{kGridsILine, "0"}}, kGridsIRefused, Files::kNone, {}},
      {"GridsI 203", {{kGridsILine, "203"}}, kGridsIRefused, Files::kNone, {}},
      {"GridsI 32767", {{kGridsILine, "32767"}}, kGridsIRefused, Files::kNone, {}},
      {"GridsI 1: no cell", {{kGridsILine, "1"}}, "J =   3", Files::kFirstLines, OutNames()},
      // Rows: any number; the first row is read even when there are none.
      {"GridsJ -32768", {{kGridsJLine, "-32768"}}, "J =   1", Files::kFirstLines, OutNames()},
      {"GridsJ 0", {{kGridsJLine, "0"}}, "J =   1", Files::kFirstLines, OutNames()},
      {"GridsJ 1", {{kGridsJLine, "1"}}, "J =   1", Files::kFirstLines, OutNames()},
      // Beyond the file's 3 rows every node reads as 0.
      {"GridsJ 32767", {{kGridsJLine, "32767"}}, "J = 32767", Files::kSegments, OutNames()},
      // Levels: 0 to 20, the level file slots.
      {"NumberOfLines -32768", {{kNumberOfLinesLine, "-32768"}}, kLinesRefused, Files::kNone, {}},
      {"NumberOfLines -1", {{kNumberOfLinesLine, "-1"}}, kLinesRefused, Files::kNone, {}},
      {"NumberOfLines 0", {{kNumberOfLinesLine, "0"}}, "J =   3", Files::kNone, {}},
      {"NumberOfLines 21", {{kNumberOfLinesLine, "21"}}, kLinesRefused, Files::kNone, {}},
      {"NumberOfLines 32767", {{kNumberOfLinesLine, "32767"}}, kLinesRefused, Files::kNone, {}},
      // A value column the lines do not reach: every node 0, no level crossed.
      {"DataColumn 0", {{kDataColumnLine, "0"}}, "J =   3", Files::kFirstLines, OutNames()},
      {"DataColumn -1", {{kDataColumnLine, "-1"}}, "J =   3", Files::kFirstLines, OutNames()},
      {"DataColumn 32767", {{kDataColumnLine, "32767"}}, "J =   3", Files::kFirstLines, OutNames()},
      // Header lines beyond the end of the file: the nodes read as 0.
      {"SkipLines 32767", {{kSkipLinesLine, "32767"}}, "J =   3", Files::kFirstLines, OutNames()},
      {"SkipLines -32768: none skipped", {{kSkipLinesLine, "-32768"}}, "J =   3", Files::kSegments, OutNames()},
      // Steps at the largest Real6: the coordinates stay at the largest value.
      {"Dx and Dy at the largest Real6",
       {{kDxLine, " 1.70141183460314E+0038"}, {kDyLine, " 1.70141183460314E+0038"}},
       "J =   3",
       Files::kSegments,
       OutNames()},
      {"levels at the largest Real6",
       {{kMinimumLine, " 1.70141183460314E+0038"}, {kIncrementLine, " 1.70141183460314E+0038"}},
       "J =   3",
       Files::kFirstLines,
       OutNames(),
       // The second level, 2 x 1.7E38, is limited to the largest Real6 too.
       {" 1.7014118E+0038\r\n", " 1.7014118E+0038\r\n"}},
      // Names of 80 bytes.
      {"an input file name of 80 control bytes", {{kInputFileLine, long80}}, "File open error !", Files::kNone,
       OutNames()},
      {"an input file name of 80 bytes above 127", {{kInputFileLine, high80}}, "File open error !", Files::kNone,
       OutNames()},
      // One level: the name is the base's first 79 bytes.
      {"an output base of 80 bytes, one level",
       {{kOutputFileLine, long80}, {kNumberOfLinesLine, "1"}},
       "J =   3",
       Files::kSegments,
       {long80.substr(0, 79)}},
      // Two levels would write into one file of that name.
      {"an output base of 80 bytes, two levels", {{kOutputFileLine, high80}}, kNameRefused, Files::kNone, {}},
      {"an output base of 78 bytes, two levels", {{kOutputFileLine, base77 + "b"}}, kNameRefused, Files::kNone, {}},
      // 77 bytes keep the level number, not the extension.
      {"an output base of 77 bytes, two levels",
       {{kOutputFileLine, base77}},
       "J =   3",
       Files::kSegments,
       {base77 + "01", base77 + "02"}},
  };
}

TEST(FaultSettings, EveryValueEndsClearly) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("grid.dat", SmallGrid());
    std::vector<std::pair<SettingsLine, std::string>> changes = Base();
    changes.insert(changes.end(), c.changes.begin(), c.changes.end());
    const std::string settings = SettingsFile(changes);
    dir.Write("$ISOL$.CFG", settings);

    const HostRun run = RunUnderHost(dir);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
    EXPECT_EQ(run.Row(23), c.row23);
    EXPECT_TRUE(run.segmentRemoved);
    EXPECT_EQ(dir.Read("$ISOL$.CFG"), settings) << "saved as read";

    std::set<std::string> made = dir.Names();
    made.erase("grid.dat");
    made.erase("$ISOL$.CFG");
    EXPECT_EQ(made, std::set<std::string>(c.names.begin(), c.names.end()));
    // Only a run that came to its end registers its files.
    const bool ranToTheEnd = c.row23.rfind("J =", 0) == 0;
    EXPECT_EQ(run.Registered(), ranToTheEnd ? c.names : std::vector<std::string>{});
    for (std::size_t r = 0; r < c.names.size(); ++r) {
      SCOPED_TRACE(r + 1);
      const std::string file = dir.Read(c.names[r]);
      EXPECT_EQ(LevelFileDamage(file), "");
      switch (c.files) {
        case Files::kNone:  // created by an opening that failed
          EXPECT_EQ(file, "");
          break;
        case Files::kFirstLines:
          EXPECT_EQ(file, c.levelLines[r]);
          break;
        case Files::kSegments:
          EXPECT_GT(file.size(), 18u) << "no segment";
          break;
      }
    }
  }
}

}  // namespace
