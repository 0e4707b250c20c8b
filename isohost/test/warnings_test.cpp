// isohost's warnings on standard error, with isoliner run as a script runs
// it (Execute Yes, Return on a pipe): a grid with LF line ends before the
// run, levels that no cell reached after it; and none where the run did
// what was asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "isohost/warnings.h"
#include "testing/testing.h"

namespace {

// The worked example's grid (a header line, then 2 x 2 nodes of value 0, 0,
// 4, 4 in column 3) with line ends eol.
std::string WorkedGrid(const std::string& eol) {
  return "x y z" + eol + "1 1 0" + eol + "2 1 0" + eol + "1 2 4" + eol + "2 2 4" + eol;
}

// Settings for a grid of 2 x 2 nodes after one header line: the data
// column, two levels from minimum, step 1.
std::string Settings(int column, int minimum, const std::string& grid = "grid.dat", int skip = 1) {
  return grid + "\r\nOut\r\n" + std::to_string(column) + "\r\n" + std::to_string(skip) +
         "\r\n2\r\n2\r\n0\r\n0\r\n1\r\n1\r\n" + std::to_string(minimum) +
         "\r\n1\r\n2\r\n200\r\n200\r\n20\r\n20\r\nNo\r\nYes\r\n";
}

const char kLevelOne[] = " 1.0000000E+0000\r\n";
const char kLevelTen[] = " 1.0000000E+0001\r\n";
// Level 1 of the worked example: three segments.
const char kWorkedLevelOne[] =
    " 1.0000000E+0000\r\n"
    " 1.7500000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 \r\n"
    " 2.0000000E+0000  1.2500000E+0000  1.7500000E+0000  1.2500000E+0000 \r\n"
    " 1.0000000E+0000  1.2500000E+0000  1.2500000E+0000  1.2500000E+0000 \r\n";

const char kLineEnds[] =
    "isohost: grid.dat has LF line ends; isoliner reads it as one line: convert with `isocontour` or "
    "`sed 's/$/\\r/'`\n";

TEST(Warnings, SaidBeforeOrAfterTheRunAndOnlyWhereTheRunMissed) {
  const std::string isoliner = "'" + BinPath("isoliner") + "' 0 {segment}";
  const struct {
    const char* what;
    std::string grid;
    std::string settings;
    std::string child;        // the command after --, empty for isoliner itself
    std::string before;       // the warning before the form, or empty
    std::string after;        // the warning after the report, or empty
    std::string level1;       // the first level file as isoliner writes it
    std::string keys = "Y\r";  // Execute Yes and Return, and a Return for each message
  } cases[] = {
      {"levels within the data", WorkedGrid("\r\n"), Settings(3, 1), "", "", "", kWorkedLevelOne},
      {"levels above the data", WorkedGrid("\r\n"), Settings(3, 10), "", "",
       "isohost: no level reached the grid: check the levels 10 to 11 against the data range 0 to 4 "
       "(column 3 of grid.dat, 4 nodes)\n",
       kLevelTen},
      {"a data column the lines lack", WorkedGrid("\r\n"), Settings(5, 1), "", "",
       "isohost: no level reached the grid: check the levels 1 to 2 against the data: every one of the 4 "
       "nodes reads as 0 (column 5 of grid.dat)\n",
       kLevelOne},
      // One line for isoliner: the header takes it all, every node reads 0.
      {"LF line ends", WorkedGrid("\n"), Settings(3, 1), "", kLineEnds,
       "isohost: no level reached the grid: check the levels 1 to 2 against the data: every one of the 4 "
       "nodes reads as 0 (column 3 of grid.dat)\n",
       kLevelOne},
      {"the grid gone after the run", WorkedGrid("\r\n"), Settings(3, 10), isoliner + "; rm grid.dat", "",
       "isohost: no level reached the grid: check the levels 10 to 11 against the data range: grid.dat "
       "cannot be read (No such file or directory)\n",
       kLevelTen},
      // Read after the run: a named pipe there must not hold isohost up.
      {"the grid a named pipe after the run", WorkedGrid("\r\n"), Settings(3, 10),
       isoliner + "; rm grid.dat; mkfifo grid.dat", "",
       "isohost: no level reached the grid: check the levels 10 to 11 against the data range: grid.dat "
       "cannot be read (not a regular file)\n",
       kLevelTen},
      // Every read fails (EIO): "File read error !" and a Return for each of the 4 nodes.
      {"a grid whose reads fail", WorkedGrid("\r\n"), Settings(3, 1, "/proc/self/mem", 0), "", "",
       "isohost: no level reached the grid: check the levels 1 to 2 against the data range: /proc/self/mem "
       "cannot be read\n",
       kLevelOne, "Y\r\r\r\r\r"},
      // A file that holds line ends of both kinds is read line by line.
      {"LF after the CR LF lines", WorkedGrid("\r\n") + std::string(70000, '\n'), Settings(3, 1), "", "", "",
       kWorkedLevelOne},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    WriteAll(folder / "grid.dat", c.grid);
    WriteAll(folder / "$ISOL$.CFG", c.settings);
    WriteAll(folder / "keys", c.keys);
    // Output and errors in one file, so that the order shows.
    const std::string child = c.child.empty() ? "" : " -- /bin/sh -c \"" + c.child + "\"";
    Program run({"/bin/sh", "-c", "'" + BinPath("isohost") + "' --no-svg" + child + " < keys 2>&1"}, folder);
    ASSERT_EQ(run.Wait(), 0) << run.Output();
    const std::string out = run.Output();
    const std::size_t form = out.find("Contour line for Grid Data");
    const std::size_t report = out.find("ended with exit code 0.");
    ASSERT_NE(form, std::string::npos) << out;
    ASSERT_NE(report, std::string::npos) << out;
    EXPECT_EQ(ReadAll(folder / "Out01.DAT"), c.level1);
    const std::size_t before = c.before.empty() ? std::string::npos : out.find(c.before);
    const std::size_t after = c.after.empty() ? std::string::npos : out.find(c.after);
    if (c.before.empty()) {
      EXPECT_EQ(out.find("has LF line ends"), std::string::npos) << out;
    } else {
      ASSERT_NE(before, std::string::npos) << out;
      EXPECT_LT(before, form) << out;
    }
    if (c.after.empty()) {
      EXPECT_EQ(out.find("no level reached"), std::string::npos) << out;
    } else {
      ASSERT_NE(after, std::string::npos) << out;
      EXPECT_GT(after, report) << out;
    }
  }
}

// isohost reads the grid before the child starts: a named pipe there must
// not hold it up (isoliner itself is not run here).
TEST(Warnings, AGridThatIsANamedPipeIsPassedOver) {
  TempDir folder;
  ASSERT_EQ(mkfifo((folder / "grid.dat").c_str(), 0600), 0);
  WriteAll(folder / "$ISOL$.CFG", Settings(3, 1));
  Program run({BinPath("isohost"), "--no-svg", "--", "/bin/true"}, folder);
  EXPECT_EQ(run.Wait(), 0);
  EXPECT_EQ(run.Errors(), "");
}

TEST(Warnings, LineFeedsWithoutCarriageReturnBeforeTheEndOfTheText) {
  const struct {
    const char* bytes;
    bool lineFeedsOnly;
  } cases[] = {
      {"1 2 3\n4 5 6\n", true},
      {"1 2 3\r\n4 5 6\r\n", false},
      {"1 2 3\r4 5 6\r", false},           // CR alone ends lines too
      {"1 2 3", false},                    // one line, nothing to convert
      {"", false},
      {"1 2 3\x1a\r\n", false},            // byte 26 ends the text before any line end
      {"1 2 3\n\x1a\r\n", true},           // the CR behind the end does not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(HasLineFeedsOnly(c.bytes), c.lineFeedsOnly);
  }
}

}  // namespace
