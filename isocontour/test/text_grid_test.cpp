// x y z text and ESRI ASCII grids read into the grid in memory: every
// spelling, the regular frame as written, stored values, and every refusal
// with its exact message.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>

#include "isocontour/input.h"
#include "isocontour/readers.h"
#include "isocontour/text.h"
#include "numtext/numtext.h"
#include "testing/testing.h"

namespace {

// Gives an expected value the way a typed one is stored: parsed by ParseReal, then rounded to the
// six bytes of a Real6. The parse's errorPos is not looked at, so the text has to be a well-formed
// number.
Real6 Typed(const char* text) { return ToReal6(ParseReal(text).value); }

// Twelve hex digits and the closing zero need 13 of the 16 bytes. Comparing frames through this
// text asks for identical bytes, so a difference in the last stored bit already fails, with no
// tolerance.
std::string Hex(Real6 r) {
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", r.bytes[0], r.bytes[1], r.bytes[2], r.bytes[3],
                r.bytes[4], r.bytes[5]);
  return text;
}

// The frame as isoliner's form would show it, to compare with what a user types.
void ExpectFrame(const GridFrame& frame, const char* x0, const char* y0, const char* dx, const char* dy,
                 std::int64_t columns, std::int64_t rows) {
  // The hex strings decide the comparison; the decimal streamed after them is there to make a
  // failure readable. EXPECT rather than ASSERT lets one run report every field that differs.
  EXPECT_EQ(Hex(frame.x0), Hex(Typed(x0))) << "X0 " << FormatReal(FromReal6(frame.x0), 23);
  EXPECT_EQ(Hex(frame.y0), Hex(Typed(y0))) << "Y0 " << FormatReal(FromReal6(frame.y0), 23);
  EXPECT_EQ(Hex(frame.dx), Hex(Typed(dx))) << "Dx " << FormatReal(FromReal6(frame.dx), 23);
  EXPECT_EQ(Hex(frame.dy), Hex(Typed(dy))) << "Dy " << FormatReal(FromReal6(frame.dy), 23);
  EXPECT_EQ(frame.columns, columns);
  EXPECT_EQ(frame.rows, rows);
}

// What one LoadText call leaves behind: ok and error are kept apart so that a refusal can be
// checked on both, and input holds the grid with its minimum and maximum.
struct Loaded {
  bool ok = false;
  std::string error;
  Input input;
};

// Runs the whole LoadInput path on a text: it is written under name in a temporary folder of this
// call, which also serves as the settings folder. Default options read z from the third column, as
// the axis tests rely on. The ESRI tests pass g.asc as the name.
Loaded LoadText(const std::string& text, const ReadOptions& options = {}, const char* name = "g.txt") {
  TempDir dir;
  dir.Write(name, text);
  InputRequest request;
  request.name = dir / name;
  request.read = options;
  request.settingsFolder = dir.Path();
  Loaded loaded;
  loaded.ok = LoadInput(request, loaded.input, loaded.error);
  // The messages name the file as given: shown here without the folder.
  for (std::size_t at; (at = loaded.error.find(dir.Path() + "/")) != std::string::npos;) {
    // The + 1 takes the slash too, so "<folder>/g.txt:2: ..." becomes "g.txt:2: ...". Each pass
    // removes one occurrence and the search starts again, so a message that names the file twice
    // is shortened in both places.
    loaded.error.erase(at, dir.Path().size() + 1);
  }
  return loaded;
}

// The column is text because the option takes either a number counted from 1 or a header name.
// "DEPTH" picks the column headed "depth", so the case of a name does not matter.
struct Spelling {
  const char* what;
  const char* text;
  const char* column;
};

// Each text holds the same six nodes, so one set of expectations serves them all. A new spelling
// must keep these nodes and put z in the column it names.
TEST(XyzText, EverySpellingGivesTheSameGrid) {
  // The grid: x 10, 12, 14; y 5, 6; z = row * 10 + column.
  const Spelling spellings[] = {
      {"blanks, LF", "10 5 0\n12 5 1\n14 5 2\n10 6 10\n12 6 11\n14 6 12\n", "3"},
      {"tabs, CR LF, no end", "10\t5\t0\r\n12\t5\t1\r\n14\t5\t2\r\n10\t6\t10\r\n12\t6\t11\r\n14\t6\t12", "3"},
      {"commas, CR", "10,5,0\r12,5,1\r14,5,2\r10,6,10\r12,6,11\r14,6,12\r", "3"},
      {"semicolons and blanks, header, by name",
       "\"x\";\"y\";\"depth\"\n10; 5; 0\n12; 5; 1\n14; 5; 2\n10; 6; 10\n12; 6; 11\n14; 6; 12\n", "DEPTH"},
      {"byte order mark, header", "\xEF\xBB\xBFx,y,z\n10,5,0\n12,5,1\n14,5,2\n10,6,10\n12,6,11\n14,6,12\n", "z"},
      {"byte order mark before numbers", "\xEF\xBB\xBF" "10 5 0\n12 5 1\n14 5 2\n10 6 10\n12 6 11\n14 6 12\n", "3"},
      {"any order, blank lines", "14 6 12\n\n10 5 0\n12 6 11\n14 5 2\n10 6 10\n12 5 1\n\n", "3"},
      {"fourth column, exponents", "1e1 5 -1 0\n1.2E+1 5 -1 1\n14 5 -1 2\n10 6 -1 10\n12 6 -1 11\n14 6 -1 1.2e1\n",
       "4"},
  };
  for (const Spelling& s : spellings) {
    SCOPED_TRACE(s.what);
    ReadOptions options;
    options.columns.value = s.column;
    const Loaded loaded = LoadText(s.text, options);
    ASSERT_EQ(loaded.error, "");
    const Grid& grid = loaded.input.grid;
    // The frame starts one step before the first node, not on it: the nodes begin at x = 10 and y
    // = 5 with steps 2 and 1, so X0 = 10 - 2 = 8 and Y0 = 5 - 1 = 4.
    ExpectFrame(grid.frame, "8", "4", "2", "1", 3, 2);
    // Values lie row by row from the lowest y, with x running fastest, whatever the order of the
    // lines: the node x = 14, y = 6 is row 1, column 2, at index 1 * 3 + 2 = 5, and holds 12.
    EXPECT_EQ(grid.z, (std::vector<double>{0, 1, 2, 10, 11, 12}));
    EXPECT_EQ(grid.form, "x y z text");
    EXPECT_EQ(loaded.input.minimum, 0);
    EXPECT_EQ(loaded.input.maximum, 12);
  }
}

// Coordinates written as a program writes them: node k of a regular axis,
// in the given printf form.
std::string AxisText(int columns, const std::function<std::string(int)>& x) {
  // Two rows, y = 0 and y = 1, because a grid needs at least two distinct y. Setting z to the node
  // number i lets the caller see from the values whether each coordinate was given its right
  // column.
  std::string text;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < columns; ++i) text += x(i) + " " + std::to_string(j) + " " + std::to_string(i) + "\n";
  }
  return text;
}

// The format must take exactly one double. A float argument is widened to double without change,
// so "%.9g" and "%.17g" show the float32 value itself.
std::string Printed(const char* format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Coordinates that carry rounding from a program must still give the short spacing a person would
// type. Every case expects Y0 = -1 and Dy = 1, since AxisText writes the rows y = 0 and y = 1.
TEST(XyzText, RegularAsWrittenGivesTheShortestDecimals) {
  struct Case {
    const char* what;
    int columns;
    std::function<std::string(int)> x;
    // One step before the first node: for the nodes from 1000 by 0.333333 that is 1000 - 0.333333
    // = 999.666667.
    const char* x0;  // as a user would type them for this grid
    const char* dx;
  };
  // How many digits a spacing needs depends on the last node. With 3 decimals, node 399 is written
  // 133.000: 399 * 0.333333 = 132.999867 rounds to that, but 399 * 0.33333 = 132.99867 rounds to
  // 132.999. So six digits are expected, and one more for each further decimal written.
  const Case cases[] = {
      // 0.15000000000000002 and the like: the shortest text of each double.
      {"0.05 steps, shortest texts", 300, [](int i) { return Printed("%.17g", i * 0.05); }, "-0.05", "0.05"},
      {"0.1 steps summed up in double", 1000,
       [](int i) {
         // Adding 0.1 again and again lets the rounding errors pile up, unlike 5 + i * 0.1. The
         // late nodes therefore drift from the exact decimals, and the spacing must still come out
         // as 0.1.
         double x = 5;
         for (int k = 0; k < i; ++k) x += 0.1;
         return Printed("%.17g", x);
       },
       "4.9", "0.1"},
      {"0.05 steps from 0.05", 202, [](int i) { return ShortNumber((i + 1) * 0.05); }, "0", "0.05"},
      {"0.1 steps, one decimal", 250, [](int i) { return Printed("%.1f", 3 + i * 0.1); }, "2.9", "0.1"},
      // 1/3 with d decimals over 400 nodes: only a spacing within about
      // 10^-d / 1200 of 1/3 keeps every node within its written digits.
      {"1/3 with 3 decimals", 400, [](int i) { return Printed("%.3f", i / 3.0); }, "-0.333333", "0.333333"},
      {"1/3 with 4 decimals", 400, [](int i) { return Printed("%.4f", i / 3.0); }, "-0.3333333", "0.3333333"},
      {"1/3 with 5 decimals", 400, [](int i) { return Printed("%.5f", i / 3.0); }, "-0.33333333", "0.33333333"},
      {"1/3 with 6 decimals", 400, [](int i) { return Printed("%.6f", i / 3.0); }, "-0.333333333", "0.333333333"},
      {"float32, 9 digits", 300,
       [](int i) { return Printed("%.9g", static_cast<float>(static_cast<float>(i) * 0.1f)); }, "-0.1", "0.1"},
      {"float32 through double", 300,
       [](int i) { return Printed("%.17g", static_cast<float>(100.0f + static_cast<float>(i) * 0.25f)); }, "99.75",
       "0.25"},
      {"float32 far from 0", 300,
       [](int i) { return Printed("%.9g", static_cast<float>(52300.5f + static_cast<float>(i) * 0.1f)); },
       "52300.4", "0.1"},
      // A spacing of 0.33333 would keep every node within two float32 units
      // only by moving the first node off 1000, where it is written.
      {"float32 1/3 steps from 1000", 50,
       [](int i) { return Printed("%.17g", static_cast<float>(1000.0 + i / 3.0)); }, "999.666667", "0.333333"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded loaded = LoadText(AxisText(c.columns, c.x));
    ASSERT_EQ(loaded.error, "");
    ExpectFrame(loaded.input.grid.frame, c.x0, "-1", c.dx, "1", c.columns, 2);
    // Each node where its line put it.
    for (int i = 0; i < c.columns; ++i) ASSERT_EQ(loaded.input.grid.z[static_cast<std::size_t>(i)], i) << i;
  }
}

TEST(XyzText, RefusalsNameTheLineAndWhy) {
  // The second line is one byte over the limit, the smallest length that must be refused. The
  // sound first line shows that the message counts lines.
  const std::string longLine = "0 0 1\n" + std::string(kMaxLineBytes + 1, '7') + "\n";
  struct Case {
    const char* what;
    std::string text;
    const char* value;
    const char* error;
  };
  const Case cases[] = {
      {"no header name", "x y z\n0 0 1\n", "depth", "g.txt: no column named 'depth' (the header has: x, y, z)"},
      {"no header", "0 0 1\n", "depth", "g.txt: no column named 'depth' (the file has no header line)"},
      {"short line", "0 0 1\n1 0\n", "3", "g.txt:2: 2 numbers where column 3 is needed"},
      {"not a number", "0 0 1\n1 0 x1\n", "3", "g.txt:2: 'x1' is not a number"},
      {"one x", "0 0 1\n0 1 1\n", "3", "g.txt: every node has x = 0; a grid needs at least 2 distinct values of x and of y"},
      {"decimal commas", "x;y;z\n0;0;1,5\n1;0;2,5\n", "3",
       "g.txt:2: ';' between the numbers and ',' within them: decimal commas are not read; write the numbers with "
       "decimal points"},
      {"no lines", "\n\n", "3", "g.txt: no node lines"},
      {"empty", "", "3", "g.txt: no node lines"},
      {"header alone", "x y z\n", "3", "g.txt: no node lines"},
      {"a value beyond a stored real", "0 0 1\n1 0 1e308\n0 1 1\n1 1 1\n", "3",
       "g.txt:2: z = '1e308' is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"an infinite value", "0 0 1\n1 0 -inf\n0 1 1\n1 1 1\n", "3",
       "g.txt:2: z = '-inf' is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"an underflowing value", "0 0 1\n1 0 1e-40\n0 1 1\n1 1 1\n", "3",
       "g.txt:2: z = '1e-40' is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"a coordinate beyond", "0 0 1\n1e300 0 1\n0 1 1\n1 1 1\n", "3",
       "g.txt:2: x = '1e300' is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"an infinite coordinate", "0 0 1\n1 inf 1\n", "3",
       "g.txt:2: y = 'inf' is no coordinate"},
      {"a line of more than 1 MiB", longLine, "3", "g.txt:2: the line is longer than 1048576 bytes (1 MiB)"},
      {"a node twice", "0 0 1\n1 0 1\n0 1 1\n1 1 1\n\n1 0 5\n", "3",
       "g.txt:6: the node x = 1, y = 0 is there already, from line 2"},
      {"a missing node", "0 0 1\n1 0 1\n2 0 1\n0 1 1\n2 1 1\n0 2 1\n1 2 1\n2 2 1\n", "3",
       "g.txt: the node x = 1, y = 1 is missing (1 of the 3 x 3 nodes has no line)"},
      {"an irregular axis", "0 0 1\n1 0 1\n2 0 1\n3 0 1\n4 0 1\n0 1 1\n1 1 1\n2.3 1 1\n3 1 1\n4 1 1\n", "3",
       "g.txt:8: x = 2.3 is off the spacing of the other nodes: not a regular grid"},
      // 43 bytes reaching x = 200000000: refused before anything is taken.
      {"sparse", "0 0 1\n2 0 2\n200000000 0 3\n0 1 4\n", "3",
       "g.txt: 199999998 nodes missing: the 4 node lines are not a regular grid of 100000001 x 2 nodes (x from 0 by 2, "
       "y from 0 by 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReadOptions options;
    options.columns.value = c.value;
    const Loaded loaded = LoadText(c.text, options);
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, c.error);
  }
}

// Two ways for a node to have no value: the text NaN, which needs no option, and a number equal to
// nodataValue. Both become NaN in the grid and count in nodata, and the minimum and maximum pass
// over them.
TEST(XyzText, NoDataNodesAreNaNOrFilled) {
  const std::string text = "0 0 1\n1 0 NaN\n0 1 -9999\n1 1 4\n";
  ReadOptions marked;
  marked.nodataValue = -9999;
  const Loaded kept = LoadText(text, marked);
  ASSERT_EQ(kept.error, "");
  const std::vector<double>& z = kept.input.grid.z;
  EXPECT_EQ(z[0], 1);
  EXPECT_TRUE(std::isnan(z[1]));
  EXPECT_TRUE(std::isnan(z[2]));
  EXPECT_EQ(z[3], 4);
  EXPECT_EQ(kept.input.grid.nodata, 2u);
  EXPECT_EQ(kept.input.minimum, 1);
  EXPECT_EQ(kept.input.maximum, 4);

  // Copied from marked so that -9999 still means no data; without that mark it would be an
  // ordinary value and z[2] would not be filled.
  ReadOptions filled = marked;
  filled.fill = 0.1;
  const Loaded full = LoadText(text, filled);
  ASSERT_EQ(full.error, "");
  EXPECT_EQ(full.input.grid.nodata, 0u);
  // The fill goes through the same six-byte rounding as values read from a file, so it is compared
  // with the stored form of 0.1 and not with the double 0.1.
  EXPECT_EQ(full.input.grid.z[1], Real6ToDouble(Typed("0.1")));
  EXPECT_EQ(full.input.grid.z[2], Real6ToDouble(Typed("0.1")));

  ReadOptions infinite;
  infinite.fill = INFINITY;
  // The message begins with the option, not with g.txt and a line, because the fault lies in the
  // fill value and not in the file.
  EXPECT_EQ(LoadText(text, infinite).error,
            "--nodata inf: the fill value is outside the range of a stored real (magnitudes from 2.9E-39 to "
            "1.7E+38, or 0)");
}

// Every value as ParseReal and ToReal6 store it, the fast path's ties
// (exactly half-way at bit 40 of a double) included.
TEST(XyzText, ValuesAreStoredAsParseRealStoresThem) {
  // Edge cases by hand. Between 2^40 and 2^41 stored reals lie 2 apart, so 1099511627777 = 2^40 +
  // 1 is exactly half-way between two of them, as is 2^40 + 3. Others sit close to the ends of the
  // range or on both sides of 1e22 and 1e-22.
  std::vector<std::string> texts = {"0.1", "-0.1", "1099511627777", "1099511627779", "-2199023255553", "0.5",
                                    "123456789012345", "1234567890123456789", "1e22", "1e23", "1e-22", "1e-23",
                                    "+7", "7.", ".5", "-0", "0", "1.7e38", "3e-39", "2.5e-5", "$10"};
  // A fixed seed gives the same sequence on each run, so a text that fails once fails again.
  std::mt19937_64 random(22);
  for (int k = 0; k < 20000; ++k) {
    // Odd integers just above 2^40 .. 2^45 lie on or next to bit 40's half-way points.
    const int shift = 40 + static_cast<int>(random() % 6);
    // From 2^shift up, stored reals lie 2^(shift - 39) apart: 2 at shift 40, 64 at shift 45. A
    // half-way point thus comes up in every second integer at shift 40 and in one of 64 at shift
    // 45.
    const std::uint64_t n = (std::uint64_t{1} << shift) + (random() % 4096);
    texts.push_back(std::to_string(n));
    const int digits = 1 + static_cast<int>(random() % 15);
    const int power = static_cast<int>(random() % 41) - 20;
    // Below 10^15, so the digits are exact in a double, and with powers from -20 to 20 every
    // result is 0 or well inside the stored range. What is tested here is the rounding, not the
    // refusals.
    const std::uint64_t mantissa = random() % static_cast<std::uint64_t>(std::pow(10.0, digits));
    std::string text = random() % 2 ? "-" : "+";
    text += std::to_string(mantissa);
    text += "e" + std::to_string(power);
    texts.push_back(text);
  }
  int ties = 0;
  for (const std::string& text : texts) {
    double value = -1;
    const RealParse parsed = ParseReal(text);
    const ValueText kind = ParseStoredValue(text, value);
    // When ParseReal refuses a text, ParseStoredValue must not call it a number either. There is
    // then no stored value to compare, so the loop goes on.
    if (parsed.errorPos != 0) {
      EXPECT_NE(kind, ValueText::kNumber) << text;
      continue;
    }
    ASSERT_EQ(kind, ValueText::kNumber) << text;
    const double stored = Real6ToDouble(ToReal6(parsed.value));
    // Compared bit by bit because == would accept 0 for -0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(value), std::bit_cast<std::uint64_t>(stored)) << text;
    // A double has 52 fraction bits and a stored real 39, so 13 bits are dropped. A remainder of
    // 4096 out of 8192 is exactly half: 2^40 + 1 as a double ends in those bits.
    ties += std::bit_cast<std::uint64_t>(static_cast<double>(parsed.value)) % 8192 == 4096;
  }
  EXPECT_GT(ties, 100);  // the sweep reaches the half-way case
}

// A file of some 5 MiB read in pieces: the same grid whatever the threads,
// and the same first fault.
TEST(XyzText, PiecesGiveTheSameGridOnAnyThreads) {
  const int columns = 450, rows = 650;
  // Must stay the same formula as the text built below. For i = 3, j = 2 it gives 21 + 26 = 47,
  // plus 0.5 as i divides by 3, and the line reads "0.15 100.250 47.5".
  const auto value = [](int i, int j) { return (i * 7 + j * 13) % 1000 + (i % 3 == 0 ? 0.5 : 0.0); };
  std::vector<std::string> lines;
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      lines.push_back(Printed("%.2f", i * 0.05) + " " + Printed("%.3f", 100 + j * 0.125) + " " +
                      std::to_string((i * 7 + j * 13) % 1000) + (i % 3 == 0 ? ".5" : ""));
    }
  }
  // Shuffled so that neighbouring lines belong to nodes far apart, and any piece of the file holds
  // nodes from the whole grid.
  std::shuffle(lines.begin(), lines.end(), std::mt19937(25));
  const char* ends[3] = {"\r\n", "\n", "\r"};
  const auto joined = [&](const std::vector<std::string>& all) {
    std::string text;
    // The length of a line picks its ending, so all three endings are mixed in one file. Each line
    // starts with a digit, so a lone CR is not followed by an LF that would join it into one
    // ending, and the line number stays index + 1.
    for (const std::string& line : all) text += line + ends[line.size() % 3];
    return text;
  };
  const std::string text = joined(lines);
  ASSERT_GT(text.size(), std::size_t{5} << 20);
  // Faults in a late piece, each to be named by its line whatever the
  // division: a character that is no number, a node given again (its first
  // line early in the file), an x off the spacing.
  std::string notANumber = text;
  // Overwrites one byte about 70% into the text. Which character stood there depends on the
  // shuffle, so the exact message is not fixed; below it has to be non-empty and the same for both
  // thread counts.
  notANumber.replace(notANumber.size() - 3 * text.size() / 10, 1, "?");
  std::vector<std::string> again = lines;
  again.push_back(lines[5]);
  std::vector<std::string> off = lines;
  // Starts 70% into the file and moves on to a line with x = 0.35. There are 650 such lines, one
  // for each row, so about 195 can be expected in the remaining 30%.
  std::size_t offLine = 7 * lines.size() / 10;
  while (off[offLine].rfind("0.35 ", 0) != 0) ++offLine;
  // The column of 0.05 steps has nodes at 0.35 and 0.40 but none at 0.36. The new text is as long
  // as the old, so the line keeps its ending.
  off[offLine].replace(0, 4, "0.36");
  const std::string faulty[3] = {notANumber, joined(again), joined(off)};
  Loaded results[2], failures[2][3];
  const char* threads[2] = {"1", "7"};
  for (int t = 0; t < 2; ++t) {
    // Set before the loads so that they run with this count, and unset after the loop so that
    // later tests in the process are not bound to it.
    setenv("ISOLINER_THREADS", threads[t], 1);
    results[t] = LoadText(text);
    for (int f = 0; f < 3; ++f) failures[t][f] = LoadText(faulty[f]);
  }
  unsetenv("ISOLINER_THREADS");
  ASSERT_EQ(results[0].error, "");
  ExpectFrame(results[0].input.grid.frame, "-0.05", "99.875", "0.05", "0.125", columns, rows);
  ExpectFrame(results[1].input.grid.frame, "-0.05", "99.875", "0.05", "0.125", columns, rows);
  // Has to hold before the loop indexes z. ASSERT inside the loop stops at the first wrong node
  // instead of printing up to 292500 failures.
  ASSERT_EQ(results[0].input.grid.z.size(), static_cast<std::size_t>(columns * rows));
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      ASSERT_EQ(results[0].input.grid.z[static_cast<std::size_t>(j * columns + i)], value(i, j)) << i << ", " << j;
    }
  }
  // Whole vectors can be compared because this file has no node without a value; a NaN would be
  // unequal even to itself.
  EXPECT_EQ(results[0].input.grid.z, results[1].input.grid.z);
  EXPECT_NE(failures[0][0].error, "");
  const std::string repeated = "g.txt:" + std::to_string(lines.size() + 1) + ": the node ";
  EXPECT_EQ(failures[0][1].error.substr(0, repeated.size()), repeated);
  EXPECT_NE(failures[0][1].error.find(" is there already, from line 6"), std::string::npos) << failures[0][1].error;
  EXPECT_EQ(failures[0][2].error, "g.txt:" + std::to_string(offLine + 1) +
                                      ": x = 0.36 is off the spacing of the other nodes: not a regular grid");
  for (int f = 0; f < 3; ++f) EXPECT_EQ(failures[0][f].error, failures[1][f].error) << f;
}

// With a corner given, the first node is the centre of its cell and the frame starts one step
// before: 100 + 0.05 - 0.1 = 99.95. With a centre given the half cell falls away: 100 - 0.1 =
// 99.9. With dx 2 and dy 0.5 from corner 0 it is 0 + 1 - 2 = -1 and 0 + 0.25 - 0.5 = -0.25.
TEST(EsriGrid, HeaderFrameAndNoData) {
  struct Case {
    const char* what;
    const char* text;
    const char* x0;
    const char* y0;
    const char* dx;
    const char* dy;
  };
  const Case cases[] = {
      {"corner", "ncols 3\nnrows 2\nxllcorner 100\nyllcorner 200\ncellsize 0.1\nNODATA_value -9999\n"
                 "1 2 -9999\n4 5 6\n", "99.95", "199.95", "0.1", "0.1"},
      {"centre", "NCOLS 3\nNROWS 2\nXLLCENTER 100\nYLLCENTER 200\nCELLSIZE 0.1\nNODATA_VALUE -9999\n"
                 "1 2 -9999\n4 5 6\n", "99.9", "199.9", "0.1", "0.1"},
      {"nan, dx and dy, CR LF", "ncols 3\r\nnrows 2\r\nxllcorner 0\r\nyllcorner 0\r\ndx 2\r\ndy 0.5\r\n"
                                "NODATA_value nan\r\n1 2 nan\r\n4 5 6\r\n", "-1", "-0.25", "2", "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded loaded = LoadText(c.text, {}, "g.asc");
    ASSERT_EQ(loaded.error, "");
    const Grid& grid = loaded.input.grid;
    ExpectFrame(grid.frame, c.x0, c.y0, c.dx, c.dy, 3, 2);
    // Rows from the south: the file's last row first.
    EXPECT_EQ(grid.z[0], 4);
    EXPECT_EQ(grid.z[2], 6);
    // Index 3 starts the second grid row, which is the first row of the file; its third value, the
    // no-data one, is therefore at index 5.
    EXPECT_EQ(grid.z[3], 1);
    EXPECT_TRUE(std::isnan(grid.z[5]));
    EXPECT_EQ(grid.nodata, 1u);
    EXPECT_EQ(grid.form, "ESRI ASCII grid");
  }
}

// A grid of some 6 MiB of values read in pieces: the same on any threads,
// each value in its place, and the same first fault.
TEST(EsriGrid, PiecesGiveTheSameGridOnAnyThreads) {
  const int columns = 1100, rows = 1100;
  // The values written below run from 0 to 996, so the no-data value -1 does not occur, and the
  // two grids can be compared with == without meeting a NaN.
  std::string text = "ncols 1100\r\nnrows 1100\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 2\r\nNODATA_value -1\r\n";
  for (int r = 0; r < rows; ++r) {
    // The factor 31 shifts each row against the one before, so values put one row off would not
    // match.
    for (int c = 0; c < columns; ++c) text += std::to_string((r * 31 + c) % 997) + (c + 1 < columns ? " " : "");
    text += r % 2 ? "\n" : "\r\n";
  }
  ASSERT_GT(text.size(), std::size_t{4} << 20);
  std::string extra = text + "5\n";
  std::string bad = text;
  // One byte three quarters into the text becomes an x. It may have been a digit, a blank or part
  // of a line end, so the test asks for some error, equal for both thread counts, and not for its
  // words.
  bad.replace(bad.size() - text.size() / 4, 1, "x");
  const char* threads[2] = {"1", "6"};
  Loaded results[2], failures[2], tooMany[2];
  for (int t = 0; t < 2; ++t) {
    setenv("ISOLINER_THREADS", threads[t], 1);
    results[t] = LoadText(text, {}, "g.asc");
    failures[t] = LoadText(bad, {}, "g.asc");
    tooMany[t] = LoadText(extra, {}, "g.asc");
  }
  unsetenv("ISOLINER_THREADS");
  ASSERT_EQ(results[0].error, "");
  ASSERT_EQ(results[1].error, "");
  const std::vector<double>& z = results[1].input.grid.z;
  EXPECT_EQ(results[0].input.grid.z, z);
  // File row r is grid row rows - 1 - r.
  EXPECT_EQ(z[static_cast<std::size_t>((rows - 1 - 700) * columns + 5)], (700 * 31 + 5) % 997);
  EXPECT_EQ(z[static_cast<std::size_t>(columns - 1)], ((rows - 1) * 31 + columns - 1) % 997);
  EXPECT_NE(failures[0].error, "");
  EXPECT_EQ(failures[0].error, failures[1].error);
  EXPECT_EQ(tooMany[0].error, "g.asc:1107: more values than ncols x nrows = 1210000");
  EXPECT_EQ(tooMany[1].error, tooMany[0].error);
}

TEST(EsriGrid, Refusals) {
  const std::string head = "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  };
  // The first case asks for 5 * 10^10 values from a file of 65 bytes, so the size alone is enough
  // to refuse it. The count of twenty nines is larger than 64 bits can hold and must be refused as
  // a count, not wrapped to a smaller one.
  const Case cases[] = {
      {"ncols beyond the file", "ncols 10000000000\nnrows 5\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n",
       "g.asc: ncols x nrows = 10000000000 x 5 values, more than the file's 65 bytes can hold"},
      {"ncols beyond any count", "ncols 99999999999999999999\n", "g.asc:1: ncols '99999999999999999999' is not a count of nodes"},
      {"ncols not whole", "ncols 2.5\n", "g.asc:1: ncols '2.5' is not a count of nodes"},
      {"too few values", head + "1 2\n3\n", "g.asc: 3 values where ncols x nrows = 4"},
      {"too many values", head + "1 2\n3 4\n5\n", "g.asc:8: more values than ncols x nrows = 4"},
      {"a value beyond", head + "1 2\n3 -1e39\n",
       "g.asc:7: the value '-1e39' is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"a cell size beyond", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1e-45\n1 2\n3 4\n",
       "g.asc:5: cellsize '1e-45' is outside the range of a stored real (magnitudes from 2.9E-39 to 1.7E+38, or 0)"},
      {"an unknown key", "ncols 2\nwidth 3\n", "g.asc:2: unknown header key 'width'"},
      {"no cell size", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\n1 2\n3 4\n",
       "g.asc: the header needs ncols and nrows of at least 2, xllcorner (or xllcenter), yllcorner (or yllcenter) "
       "and a positive cellsize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Loaded loaded = LoadText(c.text, {}, "g.asc");
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ(loaded.error, c.error);
  }
}

}  // namespace
