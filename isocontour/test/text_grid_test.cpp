// x y z text in its many spellings reads as one grid.
#include <gtest/gtest.h>

#include "isocontour/grid.h"

namespace {

// A file text and the value column to ask for; column is handed over as text because it may be a
// number counted from 1 or a header name.
struct Spelling {
  const char* what;
  const char* text;
  const char* column;
};

TEST(ReadXyzText, EverySpellingGivesTheSameGrid) {
  // The grid: x 10, 12, 14; y 5, 6; z = row * 10 + column.
  const Spelling spellings[] = {
      {"blanks, LF", "10 5 0\n12 5 1\n14 5 2\n10 6 10\n12 6 11\n14 6 12\n", "3"},
      {"tabs, CR LF, no end", "10\t5\t0\r\n12\t5\t1\r\n14\t5\t2\r\n10\t6\t10\r\n12\t6\t11\r\n14\t6\t12", "3"},
      {"commas, CR", "10,5,0\r12,5,1\r14,5,2\r10,6,10\r12,6,11\r14,6,12\r", "3"},
      {"semicolons and blanks, header, by name",
       "\"x\";\"y\";\"depth\"\n10; 5; 0\n12; 5; 1\n14; 5; 2\n10; 6; 10\n12; 6; 11\n14; 6; 12\n", "DEPTH"},
      {"any order, blank lines", "14 6 12\n\n10 5 0\n12 6 11\n14 5 2\n10 6 10\n12 5 1\n\n", "3"},
      {"fourth column", "10 5 -1 0\n12 5 -1 1\n14 5 -1 2\n10 6 -1 10\n12 6 -1 11\n14 6 -1 12\n", "4"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.what);
    ReadOptions options;
    // "DEPTH" must find the header's "depth" whatever the case, and "4" must step over the
    // constant -1 column.
    options.columns.value = s.column;
    const GridRead read = ReadXyzText("g", s.text, options);
    ASSERT_EQ(read.error, "");
    EXPECT_EQ(read.grid.columns, 3);
    EXPECT_EQ(read.grid.rows, 2);
    EXPECT_EQ(read.grid.x0, 10);
    EXPECT_EQ(read.grid.y0, 5);
    EXPECT_EQ(read.grid.dx, 2);
    EXPECT_EQ(read.grid.dy, 1);
    // Row by row from the lowest y, x running fastest, whatever the order of the lines.
    EXPECT_EQ(read.grid.z, (std::vector<double>{0, 1, 2, 10, 11, 12}));
  }
}

TEST(ReadXyzText, ValuesAreStoredReals) {
  const GridRead read = ReadXyzText("g", "0 0 0.1\n1 0 0\n0 1 0\n1 1 0\n", ReadOptions{});
  ASSERT_EQ(read.error, "");
  // The comparison is exact on purpose: a plain double 0.1 would fail it.
  EXPECT_EQ(read.grid.z[0], 0.100000000000022737);  // 0.1 held in 40 bits
}

TEST(ReadXyzText, ColumnNamesAndShortLines) {
  ReadOptions named;
  named.columns.value = "depth";
  EXPECT_EQ(ReadXyzText("g", "x y z\n0 0 1\n", named).error,
            "g: no column named 'depth' (the header has: x, y, z)");
  EXPECT_EQ(ReadXyzText("g", "0 0 1\n", named).error, "g: no column named 'depth' (the file has no header line)");
  EXPECT_EQ(ReadXyzText("g", "0 0 1\n1 0\n", ReadOptions{}).error, "g:2: 2 numbers where column 3 is needed");
  // Here y has two values but x only one, so the x axis is the one refused.
  EXPECT_EQ(ReadXyzText("g", "0 0 1\n0 1 1\n", ReadOptions{}).error,
            "g: every node has x = 0; a grid needs at least 2 distinct values of x and of y");
}

TEST(ResampleColumns, AveragesNeighboursAndKeepsTheEnds) {
  Grid grid;
  grid.columns = 5;
  grid.rows = 1;
  grid.dx = 1;
  grid.z = {0, 4, 8, 12, 16};
  // The old nodes per new one are 0-1, 1-3 and 3-4, so the means are (0 + 4) / 2 = 2, (4 + 8 + 12)
  // / 3 = 8 and (12 + 16) / 2 = 14.
  ResampleColumns(grid, 3);
  EXPECT_EQ(grid.columns, 3);
  // The width stays 4: four steps of 1 become two steps of 2.
  EXPECT_EQ(grid.dx, 2);
  // New nodes at old 0, 2, 4, each the mean of the old nodes within one old step.
  EXPECT_EQ(grid.z, (std::vector<double>{2, 8, 14}));
  EXPECT_EQ(grid.notes.at(0), "resampled from 5 to 3 columns by averaging (isoliner takes at most 202 nodes a row)");
}

}  // namespace
